// Child lookup by name patterns.

// GCC 12 reports std::function members inside <regex> as possibly
// uninitialised when optimising lightly (-O1); the code is correct and the
// warning is a known false positive of the library's own templates. The
// pragma has to come before every include to reach those headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "engine/base/Log.h"
#include "engine/scene/Node.h"

#include <regex>
#include <string>
#include <vector>

namespace calyx {

namespace {

// The standard library's regular expressions compile and match by recursion,
// a few stack frames per character: a pattern step of some 100,000
// characters, or a name of some 40,000 matched against ".*", overflows the
// main thread's stack. Steps and names are held well below that: a longer
// step is refused like an invalid one, and a longer name matches nothing.
constexpr size_t kMaxStepLength = 1024;
constexpr size_t kMaxMatchedNameLength = 4096;

// One step of a child-name path: the children of `node` whose names match
// steps[index] fully; the last step calls back. Answers true to stop.
bool enumerateSteps(
    const Node* node, const std::vector<std::regex>& steps, size_t index, const std::function<bool(Node*)>& callback)
{
    const Vector<Node*>& children = node->getChildren();
    // By index: a callback may add children.
    for (ssize_t i = 0; i < children.size(); ++i) {
        Node* child = children.at(i);
        const std::string& childName = child->getName();
        if (childName.size() > kMaxMatchedNameLength || !std::regex_match(childName, steps[index]))
            continue;
        if (index + 1 < steps.size()) {
            if (enumerateSteps(child, steps, index + 1, callback))
                return true;
        } else if (callback(child)) {
            return true;
        }
    }
    return false;
}

bool enumerateRecursively(
    const Node* root, const std::vector<std::regex>& steps, const std::function<bool(Node*)>& callback)
{
    // The path is tried from root and from every node below it, parents
    // before children, without recursion: the tree may be of any depth.
    std::vector<Node::WalkFrame>& frames = Node::walkFrames();
    const size_t base = frames.size();
    if (enumerateSteps(root, steps, 0, callback))
        return true;
    frames.push_back({ const_cast<Node*>(root), 0 });
    while (frames.size() > base) {
        const size_t top = frames.size() - 1;
        const Vector<Node*>& children = frames[top].node->getChildren();
        if (frames[top].next >= children.size()) {
            frames.pop_back();
            continue;
        }
        Node* child = children.at(frames[top].next++);
        if (enumerateSteps(child, steps, 0, callback)) {
            frames.resize(base);
            return true;
        }
        frames.push_back({ child, 0 });
    }
    return false;
}

} // namespace

void Node::enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const
{
    if (!callback) {
        logMessage("Node::enumerateChildren: empty callback ignored");
        return;
    }
    const size_t length = name.size();
    bool recursive = false;
    std::string pattern = name;
    if (length >= 3) {
        size_t start = 0;
        size_t count = length;
        if (name[0] == '/' && name[1] == '/') {
            recursive = true;
            start = 2;
            count -= 2;
        }
        // "/.." must not overlap the leading "//" ("//.." keeps its dots).
        bool fromParent = false;
        if (length > 3 && count >= 3 && name.compare(length - 3, 3, "/..") == 0) {
            fromParent = true;
            count -= 3;
        }
        pattern = name.substr(start, count);
        if (fromParent)
            pattern.insert(0, "[[:alnum:]]+/");
    }

    // Every step is compiled before the walk, so that an invalid expression
    // visits nothing rather than failing half-way.
    std::vector<std::regex> steps;
    try {
        size_t begin = 0;
        while (true) {
            const size_t slash = pattern.find('/', begin);
            const std::string step
                = pattern.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
            if (step.size() > kMaxStepLength) {
                logMessage("Node::enumerateChildren: a pattern step of %zu characters is longer than the %zu taken; "
                           "nothing visited",
                    step.size(), kMaxStepLength);
                return;
            }
            steps.emplace_back(step);
            if (slash == std::string::npos)
                break;
            begin = slash + 1;
        }
    } catch (const std::regex_error& error) {
        logMessage("Node::enumerateChildren: invalid pattern \"%s\": %s", name.c_str(), error.what());
        return;
    }

    if (recursive)
        enumerateRecursively(this, steps, callback);
    else
        enumerateSteps(this, steps, 0, callback);
}

} // namespace calyx
