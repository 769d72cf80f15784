// The Calyx demo's boot script: runs before "main.js" and prepares the
// script-side helpers the game relies on. Game code, not engine code: it only
// uses what the engine's bindings put on "cc".
//
// What it provides:
//   cc.Class.extend(props)   plain classes. `ctor` is the constructor hook;
//                            an overriding method reaches the method it
//                            overrides as this._super(...). The made class
//                            has .extend too.
//   cc.<EngineClass>.extend(props), ccui.<EngineClass>.extend(props)
//                            the same on every engine class (cc.Node,
//                            cc.Sprite, cc.Layer ...). Without its own `ctor`
//                            a subclass runs the engine class's; with one, its
//                            this._super(...) makes and links the engine
//                            object. Overrides of onEnter, onExit, ... run
//                            when the engine calls them; their this._super()
//                            runs the engine's own behaviour.
//   _ctor of cc.Sprite       the arguments of `new` (or of this._super in a
//                            ctor) initialise the engine sprite:
//                            new cc.Sprite("a.png"), new cc.Sprite("#frame"),
//                            new cc.Sprite(frame), new cc.Sprite(texture,
//                            rect); anything else is a TypeError. (Without a
//                            _ctor, new cc.X(...) of every class makes what
//                            cc.X.create(...) makes.)
//   cc.Menu.create(items), cc.MenuItemToggle.create(items)
//                            the engine's "_create" with the items given as
//                            arguments or as one array (nulls dropped; an
//                            array of more than 1048576 elements is refused
//                            with an error, as the natives refuse it).
//   cc.p, cc.size, cc.rect, cc.color
//                            plain-object makers ({x, y}, {width, height},
//                            {x, y, width, height}, {r, g, b, a}).
//   cc.log(...)              console.log of the arguments joined by spaces.
//   cc.director              cc.Director.getInstance(), when the director's
//                            class is exposed.
//   cc.BuilderReader         reads ".ccbi" scene documents and hands their
//                            outlets and callbacks to script objects:
//     .load(file[, owner[, parentSize[, rootPath]]])  the document's root node
//                            (null when it cannot be read). The owner gets
//                            its outlets as properties (owner.box = node) and
//                            its menu-item and control callbacks call the
//                            owner's functions of those names. A document
//                            whose root names a controller registered with
//                            registerController gets a new controller object
//                            the same way (controller.rootNode,
//                            controller.animationManager); its callback
//                            keyframes call the controller's (target 1) or
//                            the owner's (target 2) functions. Every document
//                            root gets .animationManager and, with a
//                            controller, .controller. owner.onDidLoadFromCCB
//                            and controller.onDidLoadFromCCB run when wired.
//     .loadAsScene(...)      the same, the root in a new cc.Scene.
//     .registerController(name, props)  a controller class (props as for
//                            cc.Class.extend).
//     .setResourcePath(path) the folder that file names and the documents'
//                            images are relative to ("" at start).
var cc = cc || {};

(function () {
    "use strict";

    var usesSuper = /\b_super\b/;

    // Props copied onto a prototype; a function that overrides a function of
    // the parent and mentions _super is wrapped so that this._super is the
    // parent's function while it runs.
    function copyProps(prototype, parent, props) {
        Object.keys(props).forEach(function (name) {
            var value = props[name];
            var inherited = parent[name];
            if (typeof value === "function" && typeof inherited === "function" &&
                usesSuper.test(Function.prototype.toString.call(value))) {
                prototype[name] = (function (fn, superFn) {
                    return function () {
                        var saved = this._super;
                        this._super = superFn;
                        try {
                            return fn.apply(this, arguments);
                        } finally {
                            this._super = saved;
                        }
                    };
                })(value, inherited);
            } else {
                prototype[name] = value;
            }
        });
    }

    // `this` is the parent class (a plain class or an engine class).
    function extend(props) {
        var Parent = this;
        var prototype = Object.create(Parent.prototype);
        copyProps(prototype, Parent.prototype, props || {});
        var Class = function () {
            // Engine classes make their engine object in "ctor"; plain classes
            // may have none.
            if (typeof this.ctor === "function")
                this.ctor.apply(this, arguments);
        };
        Class.prototype = prototype;
        Object.defineProperty(prototype, "constructor", { value: Class, writable: true, configurable: true });
        Class.extend = extend;
        return Class;
    }

    cc.Class = function () {};
    cc.Class.extend = extend;

    // Every engine class gets .extend, the widgets of "ccui" too.
    [cc, typeof ccui === "object" ? ccui : {}].forEach(function (ns) {
        Object.getOwnPropertyNames(ns).forEach(function (name) {
            var value = ns[name];
            if (typeof value === "function" && value.prototype && typeof value.prototype.ctor === "function" &&
                !Object.prototype.hasOwnProperty.call(value, "extend")) {
                value.extend = extend;
            }
        });
    });

    // Initialisation from the arguments of new / ctor. The engine's "ctor"
    // hands them on to _ctor once the engine object is linked.
    if (cc.Sprite) {
        cc.Sprite.prototype._ctor = function (source, rect, rotated) {
            if (source === undefined) {
                this.init();
            } else if (typeof source === "string") {
                if (source.charAt(0) === "#")
                    this.initWithSpriteFrameName(source.substr(1));
                else if (rect === undefined)
                    this.initWithFile(source);
                else
                    this.initWithFile(source, rect);
            } else if (cc.SpriteFrame && source instanceof cc.SpriteFrame) {
                this.initWithSpriteFrame(source);
            } else if (cc.Texture2D && source instanceof cc.Texture2D) {
                if (rect === undefined)
                    this.initWithTexture(source);
                else
                    this.initWithTexture(source, rect, !!rotated);
            } else {
                throw new TypeError("new cc.Sprite takes a file name, \"#\" and a frame name, a cc.SpriteFrame " +
                                    "or a cc.Texture2D (and a rect), not " + String(source));
            }
        };
    }

    // The engine's menu makers ("_create") take their items as arguments or
    // as one array; games call "create" either way, often ending the list
    // with null. The items go over as one array: a call carries far fewer
    // arguments than the elements the engine takes. An array longer than the
    // engine's natives take is refused before it is walked, as they refuse
    // it: a sparse array of length 2^32 - 1 would otherwise be filtered
    // element by element.
    var maxArrayElements = 1048576;
    function itemsOf(args, name) {
        var items = args.length === 1 && Array.isArray(args[0]) ? args[0] : Array.prototype.slice.call(args);
        if (items.length > maxArrayElements) {
            var text = name + ": an array of " + items.length + " elements is more than the " + maxArrayElements +
                       " the engine takes; refused";
            console.log(text);
            throw new Error(text);
        }
        return items.filter(function (item) { return item !== null && item !== undefined; });
    }
    [["Menu", cc.Menu], ["MenuItemToggle", cc.MenuItemToggle]].forEach(function (entry) {
        var Maker = entry[1];
        if (Maker && typeof Maker._create === "function" && typeof Maker.create !== "function") {
            var name = "cc." + entry[0] + ".create";
            Maker.create = function () {
                return Maker._create(itemsOf(arguments, name));
            };
        }
    });

    cc.p = function (x, y) {
        if (x === undefined)
            return { x: 0, y: 0 };
        if (y === undefined)
            return { x: x.x, y: x.y };
        return { x: x, y: y };
    };
    cc.size = function (width, height) {
        if (width === undefined)
            return { width: 0, height: 0 };
        if (height === undefined)
            return { width: width.width, height: width.height };
        return { width: width, height: height };
    };
    cc.rect = function (x, y, width, height) {
        if (x === undefined)
            return { x: 0, y: 0, width: 0, height: 0 };
        if (y === undefined)
            return { x: x.x, y: x.y, width: x.width, height: x.height };
        return { x: x, y: y, width: width, height: height };
    };
    cc.color = function (r, g, b, a) {
        if (r === undefined)
            return { r: 0, g: 0, b: 0, a: 255 };
        if (typeof r === "object")
            return { r: r.r, g: r.g, b: r.b, a: r.a === undefined ? 255 : r.a };
        return { r: r, g: g, b: b, a: a === undefined ? 255 : a };
    };

    cc.log = function () {
        console.log(Array.prototype.map.call(arguments, String).join(" "));
    };

    if (cc.Director && typeof cc.Director.getInstance === "function")
        cc.director = cc.Director.getInstance();

    if (cc._Reader && typeof cc._Reader.create === "function")
        cc.BuilderReader = makeBuilderReader();

    function makeBuilderReader() {
        var controllers = {};
        var resourcePath = "";

        // A callback of a menu item or control calls target[name].
        function bindCallback(target, name, node, events) {
            var fn = target[name];
            if (typeof fn !== "function") {
                cc.log("cc.BuilderReader: no function " + name + " for a callback");
                return;
            }
            if (cc.Control && node instanceof cc.Control)
                node.addTargetWithActionForControlEvents(target, fn, events);
            else if (cc.MenuItem && node instanceof cc.MenuItem)
                node.setCallback(fn, target);
        }

        function bindLists(target, names, nodes, callbackNames, callbackNodes, callbackEvents) {
            var i;
            for (i = 0; i < names.length && i < nodes.length; i++)
                target[names[i]] = nodes[i];
            for (i = 0; i < callbackNames.length && i < callbackNodes.length; i++)
                bindCallback(target, callbackNames[i], callbackNodes[i], callbackEvents[i]);
        }

        // Keys "1:name" call the controller, "2:name" the owner.
        function bindKeyframeCallbacks(manager, controller, owner) {
            var keys = manager.getKeyframeCallbacks();
            var bound = 0;
            keys.forEach(function (key) {
                var colon = key.indexOf(":");
                var target = key.substr(0, colon) === "1" ? controller : owner;
                var name = key.substr(colon + 1);
                if (target && typeof target[name] === "function") {
                    manager.setCallFunc(cc.CallFunc.create(target[name], target), key);
                    bound++;
                }
            });
            return bound;
        }

        function wire(reader, root, owner) {
            if (owner) {
                bindLists(owner, reader.getOwnerOutletNames(), reader.getOwnerOutletNodes(),
                          reader.getOwnerCallbackNames(), reader.getOwnerCallbackNodes(),
                          reader.getOwnerCallbackControlEvents());
            }
            var nodes = reader.getNodesWithAnimationManagers();
            var managers = reader.getAnimationManagersForNodes();
            var loaded = [];
            for (var i = 0; i < nodes.length && i < managers.length; i++) {
                var node = nodes[i];
                var manager = managers[i];
                node.animationManager = manager;
                var controller = null;
                var name = manager.getDocumentControllerName();
                if (name && controllers[name]) {
                    controller = new controllers[name]();
                    controller.rootNode = node;
                    controller.animationManager = manager;
                    node.controller = controller;
                    bindLists(controller, manager.getDocumentOutletNames(), manager.getDocumentOutletNodes(),
                              manager.getDocumentCallbackNames(), manager.getDocumentCallbackNodes(),
                              manager.getDocumentCallbackControlEvents());
                    loaded.push(controller);
                } else if (name) {
                    cc.log("cc.BuilderReader: no controller registered as " + name);
                }
                // The auto-play sequence started while the document was read,
                // before its callbacks had functions: it starts again with
                // them.
                var autoPlay = manager.getAutoPlaySequenceId();
                if (bindKeyframeCallbacks(manager, controller, owner) > 0 && autoPlay !== -1)
                    manager.runAnimationsForSequenceIdTweenDuration(autoPlay, 0);
            }
            if (owner && typeof owner.onDidLoadFromCCB === "function")
                owner.onDidLoadFromCCB();
            loaded.forEach(function (controller) {
                if (typeof controller.onDidLoadFromCCB === "function")
                    controller.onDidLoadFromCCB();
            });
            return root;
        }

        return {
            registerController: function (name, props) {
                controllers[name] = cc.Class.extend(props);
            },
            setResourcePath: function (path) {
                resourcePath = path || "";
            },
            getResourcePath: function () {
                return resourcePath;
            },
            load: function (file, owner, parentSize, rootPath) {
                var path = rootPath === undefined ? resourcePath : rootPath;
                var reader = cc._Reader.create();
                reader.setCCBRootPath(path);
                var ownerArg = owner === undefined ? null : owner;
                var root = parentSize ? reader.load(path + file, ownerArg, parentSize)
                                      : reader.load(path + file, ownerArg);
                return root ? wire(reader, root, owner) : null;
            },
            loadAsScene: function (file, owner, parentSize, rootPath) {
                var root = this.load(file, owner, parentSize, rootPath);
                var scene = cc.Scene.create();
                if (root)
                    scene.addChild(root);
                return scene;
            }
        };
    }
})();
