// Touches for the script suites: touch.send(code, x, y) sends a touch at a
// point of the window in GL coordinates through the director's event
// dispatcher (code 0 began, 1 moved, 2 ended, 3 cancelled). A gesture (began
// to ended) is one touch object, as the dispatcher tracks claimed touches.
var touch = (function () {
    var finger = null;
    return {
        send: function (code, x, y) {
            var director = cc.Director.getInstance();
            if (code === 0)
                finger = new cc.Touch();
            finger.setTouchInfo(7, x, director.getWinSize().height - y);
            var event = new cc.EventTouch();
            event.setEventCode(code);
            event.setTouches([finger]);
            director.getEventDispatcher().dispatchEvent(event);
        }
    };
})();
globalThis.touch = touch;
