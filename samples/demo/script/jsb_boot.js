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
//                            new cc.Sprite(texture, rect).
//   cc.Menu.create(items), cc.MenuItemToggle.create(items)
//                            the engine's "_create" with the items given as
//                            arguments or as one array (nulls dropped).
//   cc.p, cc.size, cc.rect, cc.color
//                            plain-object makers ({x, y}, {width, height},
//                            {x, y, width, height}, {r, g, b, a}).
//   cc.log(...)              console.log of the arguments joined by spaces.
//   cc.director              cc.Director.getInstance(), when the director's
//                            class is exposed.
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
            }
        };
    }

    // The engine's menu makers take their items as arguments ("_create");
    // games call "create" with the items as arguments or as one array, often
    // ending the list with null.
    function itemsOf(args) {
        var items = args.length === 1 && Array.isArray(args[0]) ? args[0] : Array.prototype.slice.call(args);
        return items.filter(function (item) { return item !== null && item !== undefined; });
    }
    [cc.Menu, cc.MenuItemToggle].forEach(function (Maker) {
        if (Maker && typeof Maker._create === "function" && typeof Maker.create !== "function") {
            Maker.create = function () {
                return Maker._create.apply(Maker, itemsOf(arguments));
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
})();
