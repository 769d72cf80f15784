#pragma once

// The root view controller: orientation rules from the launch
// configuration's landscape flag. Orientation numbers: 1 portrait, 2 portrait
// upside down, 3 landscape right, 4 landscape left. Main thread only.
class RootViewController {
public:
    // Orientation masks (bit = 1 << orientation).
    static constexpr unsigned kMaskPortraitBoth = (1u << 1) | (1u << 2); // 6
    static constexpr unsigned kMaskLandscape = (1u << 3) | (1u << 4); // 24

    // Systems before 6.0: landscape games turn to 3 and 4, others to 1 and 2.
    bool shouldAutorotateToInterfaceOrientation(int orientation) const;
    // Landscape: 24. Portrait: both portrait orientations (6).
    unsigned supportedInterfaceOrientations() const;
    bool shouldAutorotate() const;
    bool prefersStatusBarHidden() const { return true; }
    // Tells the application the platform view's new size in pixels.
    void didRotateFromInterfaceOrientation(int fromOrientation);
};
