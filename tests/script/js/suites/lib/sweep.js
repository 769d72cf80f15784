// The binding sweep: finds every native the host registered, at run time,
// and calls each with hostile receivers and arguments. A call must end in a
// script error (caught here) or a result; a crash, a sanitizer report or a
// hang fails the suite through the player. So does a native that ends the
// script without an exception (a refusal a script cannot catch: its `catch`
// and `finally` never run), and one that raises something without a message:
// every refusal is an error the script can catch, saying what went wrong.
//
// What is swept, found afresh on every run (a native registered tomorrow is
// swept tomorrow):
//  - every own property of the global object that is not one of the
//    language's own globals: native functions (global natives) and objects
//    holding natives or constructors (namespaces: "cc", "gl", "console",
//    "__jsc__", ...), nested plain objects of those as namespaces too;
//  - in a namespace: native functions (static natives), and constructors
//    (classes): the constructor itself, its static natives, the natives of
//    its prototype and of every prototype up the chain;
//  - classes met only as parents (a later class took over their name on the
//    namespace): their constructors and static natives too;
//  - engine objects met on the way (namespace members, results of calls):
//    their prototype chains.
//
// Passes, in order:
//  1. makers: `new` of every class and every static maker ("create...",
//     "get...") with no argument, then "get" natives of the objects met
//     while new classes of objects appear. The objects answered serve as
//     receivers and as argument values. An object that a maker answers twice
//     is shared (the director, file lookup, caches...).
//  2. receivers, no argument: every native called on an object of its
//     parent class, of a sibling class, of two unrelated class families, on
//     the file-lookup object (linked, but not a Ref), a plain object, a bare
//     object of the native's own class, undefined, null and a number;
//  3. arguments: every native called on an object of its own class (statics
//     on their holder) with no argument, then lists of 1 to (declared count +
//     2) values and of 9 values, drawn deterministically from the hostile
//     values (numbers out of range, NaN, infinities, lone surrogates, empty
//     and long strings, arrays with holes, arrays longer than the engine
//     takes, typed arrays of odd lengths, objects whose getters or valueOf
//     throw, engine objects of every family...); constructors the same with
//     `new`;
//  4. late: the natives of shared objects, each followed by the suite's
//     restore step; then the suite prepares the frames and the natives it
//     names as "last" run (a frame that empties the autorelease pool).
// The suite's tables say which natives are left out (each with its reason),
// which run with fewer argument lists and which under a guard.
//
// Calls run inside promise jobs: a native that answers false without an
// exception ends its job only, and the next job notes it (naming the native
// and the call) and goes on.
// `balance` names, per native, what a game does after a successful call to
// give back a reference the call handed it.
// `trace: true` logs every call before it is made (the last line of a
// crashed run names the culprit).
var sweep = (function () {
    "use strict";

    // The language's own global names: everything else on the global object
    // belongs to the host (or to the game's scripts, which are not natives).
    var LANGUAGE_GLOBALS = new Set([
        "globalThis", "Infinity", "NaN", "undefined", "eval", "uneval", "isFinite", "isNaN", "parseFloat",
        "parseInt", "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent", "escape", "unescape",
        "Object", "Function", "Array", "Number", "Boolean", "String", "Symbol", "BigInt", "Date", "RegExp",
        "Promise", "Proxy", "Reflect", "JSON", "Math", "Intl", "WebAssembly", "Atomics", "Error",
        "AggregateError", "EvalError", "InternalError", "RangeError", "ReferenceError", "SyntaxError",
        "TypeError", "URIError", "ArrayBuffer", "SharedArrayBuffer", "DataView", "Int8Array", "Uint8Array",
        "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array", "Uint32Array", "Float32Array",
        "Float64Array", "BigInt64Array", "BigUint64Array", "Map", "Set", "WeakMap", "WeakSet", "WeakRef",
        "FinalizationRegistry", "Iterator", "AsyncIterator",
        // The suites' own helpers.
        "assert", "sweep"
    ]);

    var functionToString = Function.prototype.toString;
    var nativeCode = /\{\s*\[native code\]\s*\}\s*$/;

    function isNative(value) {
        if (typeof value !== "function")
            return false;
        try {
            return nativeCode.test(functionToString.call(value));
        } catch (e) {
            return false;
        }
    }

    // Own property values without running getters (engine properties may be
    // accessors whose getters are natives: those are swept as natives).
    function ownEntries(object) {
        var out = [];
        var names;
        try {
            names = Object.getOwnPropertyNames(object);
        } catch (e) {
            return out;
        }
        names.sort();
        names.forEach(function (name) {
            var desc = Object.getOwnPropertyDescriptor(object, name);
            if (!desc)
                return;
            if ("value" in desc) {
                out.push({ name: name, value: desc.value });
            } else {
                if (isNative(desc.get))
                    out.push({ name: name + " (get)", value: desc.get, accessor: true });
                if (isNative(desc.set))
                    out.push({ name: name + " (set)", value: desc.set, accessor: true });
            }
        });
        return out;
    }

    function isConstructorWithPrototype(fn) {
        if (typeof fn !== "function")
            return false;
        var desc = Object.getOwnPropertyDescriptor(fn, "prototype");
        return !!desc && typeof desc.value === "object" && desc.value !== null;
    }

    // --- discovery ---------------------------------------------------------

    function Registry() {
        this.natives = []; // { name, fn, kind: "global"|"static"|"proto"|"ctor", holder, cls }
        this.nativeSet = new Set();
        this.classes = []; // { name, ctor, proto, parent }
        this.classByProto = new Map();
        this.namespaces = []; // objects scanned
        this.namespacePaths = []; // those holding natives or classes
        this.found = []; // objects met in namespaces (engine objects among them)
        this.protoNames = new Map(); // prototype -> the path of its constructor
    }

    Registry.prototype.addNative = function (name, fn, kind, holder, cls) {
        if (this.nativeSet.has(fn))
            return;
        this.nativeSet.add(fn);
        this.natives.push({ name: name, fn: fn, kind: kind, holder: holder, cls: cls || null, index: this.natives.length });
    };

    var STOP_PROTOS = new Set([Object.prototype, Function.prototype, Array.prototype, null]);

    // The class record of a prototype, made (with its chain) when new.
    Registry.prototype.classOf = function (proto, name) {
        if (STOP_PROTOS.has(proto) || typeof proto !== "object")
            return null;
        var known = this.classByProto.get(proto);
        if (known)
            return known;
        var ctorDesc = Object.getOwnPropertyDescriptor(proto, "constructor");
        var ctor = ctorDesc && typeof ctorDesc.value === "function" ? ctorDesc.value : null;
        if (!name)
            name = this.protoNames.get(proto);
        if (!name)
            name = (ctor && ctor.name ? "?." + ctor.name : "?") + "#" + this.classes.length;
        var cls = { name: name, ctor: ctor, proto: proto, parent: null, index: this.classes.length };
        this.classByProto.set(proto, cls);
        this.classes.push(cls);
        cls.parent = this.classOf(Object.getPrototypeOf(proto));
        var self = this;
        ownEntries(proto).forEach(function (entry) {
            if (isNative(entry.value) && entry.name !== "constructor")
                self.addNative(name + ".prototype." + entry.name, entry.value, "proto", proto, cls);
        });
        return cls;
    };

    Registry.prototype.addClass = function (name, ctor) {
        var cls = this.classOf(ctor.prototype, name);
        if (!cls)
            return;
        if (!cls.ctor)
            cls.ctor = ctor;
        if (isNative(ctor))
            this.addNative(name, ctor, "ctor", null, cls);
        var self = this;
        ownEntries(ctor).forEach(function (entry) {
            if (entry.name !== "prototype" && isNative(entry.value) && !isConstructorWithPrototype(entry.value))
                self.addNative(name + "." + entry.name, entry.value, "static", ctor, cls);
        });
    };

    // The class of an engine object: an object whose prototype chain holds
    // a class met through a namespace. Prototypes in between are registered
    // as classes too (classes that no namespace names). Null for anything
    // else (plain objects, arrays, typed arrays...).
    Registry.prototype.engineClassOf = function (value) {
        if (value === null || typeof value !== "object")
            return null;
        var proto = Object.getPrototypeOf(value);
        for (var p = proto; p && !STOP_PROTOS.has(p); p = Object.getPrototypeOf(p)) {
            if (this.classByProto.has(p))
                return this.classOf(proto);
        }
        return null;
    };

    Registry.prototype.scanNamespace = function (path, object, depth) {
        if (this.namespaces.indexOf(object) >= 0)
            return;
        this.namespaces.push(object);
        var before = this.natives.length + this.classes.length;
        var self = this;
        ownEntries(object).forEach(function (entry) {
            var value = entry.value;
            var name = path + "." + entry.name;
            if (typeof value === "function") {
                if (!entry.accessor && isConstructorWithPrototype(value) && (isNative(value) || hasNatives(value.prototype)))
                    self.addClass(name, value);
                else if (isNative(value))
                    self.addNative(name, value, "static", object, null);
            } else if (value !== null && typeof value === "object") {
                var proto = Object.getPrototypeOf(value);
                if (proto === Object.prototype || proto === null) {
                    if (depth < 3)
                        self.scanNamespace(name, value, depth + 1);
                } else {
                    self.found.push(value);
                }
            }
        });
        if (this.natives.length + this.classes.length > before)
            this.namespacePaths.push(path);
    };

    function hasNatives(proto) {
        for (var p = proto; p && !STOP_PROTOS.has(p); p = Object.getPrototypeOf(p)) {
            if (ownEntries(p).some(function (entry) { return isNative(entry.value); }))
                return true;
        }
        return false;
    }

    // The paths of every constructor on the global object and its
    // namespaces, so that a class met first as a parent gets its own name.
    function nameClasses(registry, path, object, depth, seen) {
        if (seen.has(object))
            return;
        seen.add(object);
        ownEntries(object).forEach(function (entry) {
            if (entry.accessor || (depth === 0 && LANGUAGE_GLOBALS.has(entry.name)))
                return;
            var value = entry.value;
            var name = path ? path + "." + entry.name : entry.name;
            if (isConstructorWithPrototype(value)) {
                if (!registry.protoNames.has(value.prototype))
                    registry.protoNames.set(value.prototype, name);
            } else if (value !== null && typeof value === "object" && depth < 3) {
                var proto = Object.getPrototypeOf(value);
                if (proto === Object.prototype || proto === null)
                    nameClasses(registry, name, value, depth + 1, seen);
            }
        });
    }

    function discover() {
        var registry = new Registry();
        nameClasses(registry, "", globalThis, 0, new Set());
        ownEntries(globalThis).forEach(function (entry) {
            if (LANGUAGE_GLOBALS.has(entry.name) || entry.accessor)
                return;
            var value = entry.value;
            if (typeof value === "function") {
                if (isConstructorWithPrototype(value) && hasNatives(value.prototype))
                    registry.addClass(entry.name, value);
                else if (isNative(value))
                    registry.addNative(entry.name, value, "global", globalThis, null);
            } else if (value !== null && typeof value === "object" && value !== globalThis) {
                var proto = Object.getPrototypeOf(value);
                if (proto === Object.prototype || proto === null)
                    registry.scanNamespace(entry.name, value, 0);
                else
                    registry.found.push(value);
            }
        });
        // A class that no namespace names any more (a later class took its
        // name over) is still met as a parent: its constructor and static
        // natives are swept too.
        registry.classes.slice().forEach(function (cls) {
            if (cls.ctor && isNative(cls.ctor) && !registry.nativeSet.has(cls.ctor))
                registry.addClass(cls.name, cls.ctor);
        });
        return registry;
    }

    // --- the runner --------------------------------------------------------

    function describe(value) {
        try {
            return describeValue(value);
        } catch (e) {
            return "(throwing object)";
        }
    }

    function describeValue(value) {
        if (value === undefined)
            return "undefined";
        if (value === null)
            return "null";
        if (typeof value === "string")
            return JSON.stringify(value.length > 24 ? value.slice(0, 24) + "..." : value);
        if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint")
            return String(value);
        if (typeof value === "symbol")
            return "symbol";
        if (typeof value === "function")
            return "function";
        var proto = Object.getPrototypeOf(value);
        if (proto && proto.constructor && proto.constructor.name)
            return proto.constructor.name;
        return "object";
    }

    function Sweep(options) {
        this.options = options;
        this.excluded = options.excluded || {};
        this.pending = options.pending || {};
        this.shared = new Set(); // objects answered alike by two calls of their maker
        this.makerOf = new Map(); // shared object -> { entry, receiver } that answers it
        this.sparse = options.sparse || {};
        this.guarded = options.guarded || {};
        this.last = options.last || {};
        this.restore = options.restore || function () {};
        this.variants = options.variants || 24;
        this.noReceiver = new Set();
        this.registry = discover();
        this.stats = { calls: 0, errors: 0, results: 0, uncatchable: 0, natives: new Set(), skipped: 0, guarded: 0 };
        this.unexpected = []; // natives that ended the script without an exception, or raised no message
        this.byClass = new Map(); // class -> engine objects of exactly that class
        this.inFlight = null;
        this.finished = false;
        this.plan = null;
        this.started = Date.now();
    }

    // Keeps engine objects answered by calls as receivers and argument values.
    Sweep.prototype.collect = function (value) {
        var cls = this.registry.engineClassOf(value);
        if (!cls)
            return;
        var list = this.byClass.get(cls);
        if (!list) {
            list = [];
            this.byClass.set(cls, list);
        }
        if (list.length < 3 && list.indexOf(value) < 0)
            list.push(value);
    };

    // Stands, in an argument list, for the call's own receiver (a node made
    // its own child or parent, an action run on itself...).
    var SELF = { toString: function () { return "(this)"; } };

    // One call. `how` is "call" or "construct".
    Sweep.prototype.call = function (entry, how, receiver, args) {
        if (args.indexOf(SELF) >= 0)
            args = args.map(function (value) { return value === SELF ? receiver : value; });
        this.stats.calls += 1;
        this.stats.natives.add(entry);
        entry.calls = (entry.calls || 0) + 1;
        this.inFlight = { entry: entry, how: how, receiver: receiver, args: args };
        this.lastFlight = this.inFlight;
        if (this.options.trace)
            console.log("sweep: " + how + " " + entry.name + " on " + describe(receiver) + " with [" +
                        args.map(describe).join(", ") + "]");
        var result;
        try {
            if (how === "construct")
                result = Reflect.construct(entry.fn, args);
            else
                result = Reflect.apply(entry.fn, receiver, args);
            this.stats.results += 1;
            this.collect(result);
            this.balance(entry, receiver, result);
        } catch (e) {
            this.stats.errors += 1;
            if (!hasMessage(e))
                this.unexpect("raised " + describe(e) + " without a message: " + this.describeCall(this.inFlight));
        }
        this.inFlight = null;
        if (how === "construct")
            entry.calledNew = true;
        return result;
    };

    // What a game does after a native that hands it a reference (the
    // `balance` table: "retain" is followed by "release", a result the
    // script owns is released), so that the sweep's own calls leak nothing.
    Sweep.prototype.balance = function (entry, receiver, result) {
        var after = lookup(this.options.balance || {}, entry);
        if (typeof after !== "function")
            return;
        try {
            after(receiver, result);
        } catch (e) {
            // The object is gone or refuses: nothing is held then.
        }
    };

    // A native that ended the script without an exception: its refusal
    // (whatever it was) reached no `catch`.
    Sweep.prototype.noteUncatchable = function (flight) {
        this.stats.uncatchable += 1;
        this.unexpect("ended the script without an exception: " + this.describeCall(flight));
    };

    // Whether a caught value says what went wrong: an error object (or any
    // object) with a non-empty message. The hostile values' own throws are
    // such errors too.
    function hasMessage(e) {
        try {
            return e !== null && typeof e === "object" && typeof e.message === "string" && e.message.length > 0;
        } catch (ignored) {
            return false;
        }
    }

    Sweep.prototype.describeCall = function (flight) {
        return flight.entry.name + " (" + flight.how + " on " + describe(flight.receiver) + " with [" +
               flight.args.map(describe).join(", ") + "])";
    };

    Sweep.prototype.unexpect = function (text) {
        if (this.unexpected.length < 50)
            this.unexpected.push(text);
        console.log("sweep: " + text);
    };

    // Runs the plan (a generator of thunks) in promise jobs; `then` runs once
    // the plan is through.
    Sweep.prototype.runJobs = function (plan, then) {
        var self = this;
        self.plan = plan;
        function resume() {
            if (self.finished)
                return;
            // Queued first: if this job ends without an exception the next
            // one goes on where it stopped.
            Promise.resolve().then(resume);
            var flight = self.inFlight;
            self.inFlight = null;
            if (flight)
                self.noteUncatchable(flight);
            try {
                for (;;) {
                    var step = self.plan.next();
                    if (step.done)
                        break;
                    step.value();
                }
            } catch (e) {
                // A fault of the sweep itself (it must not end early unseen).
                self.unexpect("the sweep stopped: " + e + "\n" + e.stack);
            }
            self.finished = true;
            then();
        }
        Promise.resolve().then(resume);
    };

    // A table names a native in full ("cc.Node.prototype.setTag") or by its
    // own name on any holder ("*.retain").
    function lookup(table, entry) {
        if (Object.prototype.hasOwnProperty.call(table, entry.name))
            return table[entry.name];
        var key = "*." + bareName(entry);
        return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
    }

    function bareName(entry) {
        return entry.name.replace(/ \((get|set)\)$/, "").split(".").pop();
    }

    Sweep.prototype.skipReason = function (entry) {
        return lookup(this.excluded, entry) || lookup(this.pending, entry) || null;
    };

    // Natives of the engine's shared objects (answered alike by two calls of
    // a maker: the director, its scheduler, file lookup, caches...) run late,
    // each followed by the restore step.
    Sweep.prototype.isLate = function (entry) {
        if (!entry.cls)
            return false;
        var receiver = this.receiverOf(entry.cls);
        return receiver !== undefined && this.shared.has(receiver);
    };

    // The receiver of a class: an engine object of the class, else of its
    // nearest subclass met.
    Sweep.prototype.receiverOf = function (cls) {
        if (!cls)
            return undefined;
        var own = this.byClass.get(cls);
        if (own && own.length)
            return own[0];
        var best;
        var bestDepth = Infinity;
        this.byClass.forEach(function (list, other) {
            if (!list.length)
                return;
            var depth = 0;
            for (var c = other; c; c = c.parent, depth += 1) {
                if (c === cls) {
                    if (depth < bestDepth) {
                        bestDepth = depth;
                        best = list[0];
                    }
                    return;
                }
            }
        });
        return best;
    };

    // A shared object asked of its maker again: an earlier native may have
    // destroyed or replaced it (a cache's destroyInstance).
    Sweep.prototype.currentShared = function (object, cls) {
        var maker = this.makerOf.get(object);
        if (!maker)
            return object;
        var again = this.call(maker.entry, "call", maker.receiver, []);
        return again !== null && typeof again === "object" && this.isOfClass(again, cls) ? again : object;
    };

    function chainHas(cls, ancestor) {
        for (var c = cls; c; c = c.parent) {
            if (c === ancestor)
                return true;
        }
        return false;
    }

    function rootOf(cls) {
        var c = cls;
        while (c.parent)
            c = c.parent;
        return c;
    }

    Sweep.prototype.isOfClass = function (value, cls) {
        if (!cls || value === null || typeof value !== "object")
            return false;
        var own = this.registry.classByProto.get(Object.getPrototypeOf(value));
        return !!own && chainHas(own, cls);
    };

    // One engine object per class family (the classes under one root: nodes,
    // actions, events...), in name order.
    Sweep.prototype.buildFamilies = function () {
        var families = new Map();
        var classes = this.registry.classes.slice().sort(function (a, b) { return a.name < b.name ? -1 : 1; });
        var self = this;
        classes.forEach(function (cls) {
            var list = self.byClass.get(cls);
            if (!list || !list.length)
                return;
            var root = rootOf(cls);
            var family = families.get(root);
            if (!family) {
                family = { root: root, classes: [], objects: [], makers: [] };
                families.set(root, family);
            }
            family.classes.push(cls);
            family.objects.push(list[0]);
            if (cls.maker)
                family.makers.push(cls.maker);
        });
        this.families = Array.from(families.values());
    };

    Sweep.prototype.familyOf = function (root) {
        for (var i = 0; i < this.families.length; ++i) {
            if (this.families[i].root === root)
                return this.families[i];
        }
        return null;
    };

    // `this` values of other classes for a native of `cls`: an object of the
    // parent class (when it is not a cls) and objects of two other class
    // families, taken in turn across natives so that every family serves.
    // "ctor" relinks its `this` to a new engine object: it gets objects made
    // for the call, so that no receiver of the sweep loses its engine object.
    Sweep.prototype.foreignReceivers = function* (entry, turn) {
        var cls = entry.cls;
        var fresh = bareName(entry) === "ctor";
        var parentObjects = cls && cls.parent ? this.byClass.get(cls.parent) : null;
        var out = [];
        if (parentObjects && parentObjects.length && !this.isOfClass(parentObjects[0], cls))
            out.push(fresh ? cls.parent.maker : parentObjects[0]);
        // A sibling: an object of the same family that is not a cls (a
        // sprite for a label's native).
        var family = cls ? this.familyOf(rootOf(cls)) : null;
        if (family) {
            for (var m = 0; m < family.classes.length; ++m) {
                var sibling = family.classes[(turn + m) % family.classes.length];
                if (!chainHas(sibling, cls) && !chainHas(cls, sibling)) {
                    out.push(fresh ? sibling.maker : this.byClass.get(sibling)[0]);
                    break;
                }
            }
        }
        var families = this.families;
        for (var k = 0, taken = 0; k < families.length && taken < 2; ++k) {
            var other = families[(turn + k * 7) % families.length];
            if (cls && rootOf(cls) === other.root)
                continue;
            if (fresh) {
                if (!other.makers.length)
                    continue;
                out.push(other.makers[(turn + k) % other.makers.length]);
            } else {
                out.push(other.objects[(turn + k) % other.objects.length]);
            }
            taken += 1;
        }
        for (var i = 0; i < out.length; ++i) {
            var receiver = out[i];
            if (fresh) {
                if (!receiver)
                    continue;
                receiver = this.call(receiver, "construct", undefined, []);
                if (receiver === null || typeof receiver !== "object")
                    continue;
            }
            yield receiver;
        }
    };

    // --- hostile values ----------------------------------------------------

    function thrower(what) {
        return function () { throw new Error("sweep: " + what); };
    }

    // What a hostile callback or valueOf does to the engine objects in reach
    // (its `this`, its arguments, the receiver and arguments of the call in
    // progress): takes their children, parents, actions and timers away
    // while the engine may be walking them.
    var VANDAL_METHODS = ["removeAllChildren", "removeFromParent", "stopAllActions", "cleanup",
                          "removeAllEventListeners", "removeAllListeners"];
    var vandalizing = false;

    function vandalize(objects) {
        if (vandalizing)
            return;
        vandalizing = true;
        try {
            objects.forEach(function (object) {
                if (object === null || typeof object !== "object")
                    return;
                VANDAL_METHODS.forEach(function (name) {
                    try {
                        var method = object[name];
                        if (typeof method === "function")
                            method.call(object);
                    } catch (e) {
                        // Not an engine object of that kind, or one gone.
                    }
                });
            });
        } finally {
            vandalizing = false;
        }
    }

    Sweep.prototype.buildValues = function () {
        var throwingProxy = new Proxy({}, {
            get: thrower("proxy get"), has: thrower("proxy has"), ownKeys: thrower("proxy keys"),
            getOwnPropertyDescriptor: thrower("proxy descriptor"), getPrototypeOf: thrower("proxy prototype")
        });
        var throwingValueOf = { valueOf: thrower("valueOf"), toString: thrower("toString") };
        var throwingGetters = {};
        ["x", "y", "z", "width", "height", "r", "g", "b", "a", "src", "dst", "length", "0", "1"].forEach(function (key) {
            Object.defineProperty(throwingGetters, key, { get: thrower("getter " + key), enumerable: true });
        });
        var holes = [1, , 3];
        holes[6] = 7;
        var longHoles = [];
        longHoles[1000] = 1;
        // A length just past what the engine reads from one array (2^20
        // elements): every longer one meets the same refusal. Holes cost
        // nothing to make; a native that walked them all would show. (Not
        // the greatest length, 2^32 - 1: the language's own string
        // conversion of such an array, which natives taking strings run,
        // takes minutes.)
        var overLong = [];
        overLong.length = 1048577;
        var values = [
            undefined, null, true, false, 0, 1, -1, 2.5, NaN, Infinity, -Infinity, 1e300, -1e300, Math.pow(2, 53),
            -Math.pow(2, 31), Math.pow(2, 31) - 1, Math.pow(2, 32), 65536, 1e9, -0,
            "", "\uD800", "a\uDC00b\uD800", "sweep", "x".repeat(4096), "0", "-1", "sheet.png", "sheet.plist",
            "suite.fnt", "data.plist", "nowhere/none.png",
            Symbol("sweep"), 10n,
            {}, [], holes, longHoles, overLong, [1, 2, 3], ["a", "b"], [null, undefined],
            { x: 1, y: 2 }, { width: 10, height: 10 }, { x: 0, y: 0, width: 10, height: 10 },
            { r: 255, g: 0, b: 0, a: 255 }, { x: NaN, y: Infinity, width: -1, height: 1e300 },
            throwingProxy, throwingValueOf, throwingGetters,
            new Uint8Array(0), new Uint8Array(3), new Uint16Array(5), new Float32Array(7), new Float32Array(16),
            new ArrayBuffer(1), new DataView(new ArrayBuffer(2)),
            function sweepCallback() {}, Object.create(null), SELF
        ];
        var self = this;
        function inReach() {
            var flight = self.lastFlight;
            return flight ? [flight.receiver].concat(flight.args) : [];
        }
        values.push(function sweepVandal() {
            vandalize([this].concat(Array.prototype.slice.call(arguments), inReach()));
        }, {
            valueOf: function () {
                vandalize(inReach());
                return 1;
            }
        });
        // Engine objects: up to three of each class family, of classes spread
        // over the family, and arrays of them.
        var engine = [];
        this.families.forEach(function (family) {
            var count = Math.min(3, family.objects.length);
            for (var i = 0; i < count; ++i)
                engine.push(family.objects[Math.floor(i * family.objects.length / count)]);
        });
        var fileUtils = this.fileUtils();
        if (fileUtils)
            engine.push(fileUtils);
        this.uniform = [SELF, 1e9, Math.pow(2, 31) - 1, 65536, -1, -Math.pow(2, 31), NaN, Infinity, 1e300, 0, "", "\uD800",
                        "sheet.png", [], {}, throwingValueOf, overLong];
        this.leads = ["sheet.png", "suite.fnt", "sheet.plist"].concat(
            this.families.map(function (family) { return family.objects[0]; }));
        values = values.concat(engine);
        if (engine.length)
            values.push(engine.slice(0, 3), [engine[0], 42]);
        this.values = values;
    };

    Sweep.prototype.fileUtils = function () {
        try {
            return cc.FileUtils.getInstance();
        } catch (e) {
            return null;
        }
    };

    // Argument lists for a native declaring `length` arguments: no argument,
    // then sizes 1 to length + 2 with `variants` lists each and a few lists
    // of 9. Position j of list v holds value (turn + v + j * (11 + v)) mod n:
    // each position walks the values at its own stride, and `turn` (the
    // native's index) shifts the walk from native to native. Then shaped
    // lists of the declared count: one value everywhere (a size of 1e9 in
    // every numeric place), and a file or an engine object first with the
    // rest all large or all small numbers, which gets past the first
    // conversion to the engine.
    Sweep.prototype.argumentLists = function (length, turn, variants, shaped) {
        var values = this.values;
        var n = values.length;
        var lists = [[]];
        function add(size, count) {
            for (var v = 0; v < count; ++v) {
                var args = [];
                for (var j = 0; j < size; ++j)
                    args.push(values[(turn + v + j * (11 + v)) % n]);
                lists.push(args);
            }
        }
        for (var size = 1; size <= length + 2; ++size)
            add(size, Math.min(variants, n));
        add(9, 3);
        if (!shaped)
            return lists;
        var count = Math.max(length, 1);
        function fill(first, rest) {
            var args = [first];
            while (args.length < count)
                args.push(rest);
            lists.push(args);
        }
        this.uniform.forEach(function (value) { fill(value, value); });
        if (count > 1) {
            this.leads.forEach(function (lead) {
                fill(lead, 1e9);
                fill(lead, 2);
            });
        }
        return lists;
    };

    // --- passes ------------------------------------------------------------

    Sweep.prototype.makersPlan = function* () {
        var self = this;
        var registry = this.registry;
        registry.found.forEach(function (value) { self.collect(value); });
        var makers = /^(get|create|shared|new|init|current)/i;
        var natives = registry.natives.slice();
        var i, entry;
        // Constructors and static makers first: singletons answered by a
        // static are known as shared before their getters run.
        for (i = 0; i < natives.length; ++i) {
            entry = natives[i];
            if (this.skipReason(entry))
                continue;
            if (entry.kind === "ctor")
                yield this.newCall.bind(this, entry);
            else if (entry.kind === "static" && makers.test(bareName(entry)) && entry.holder !== globalThis)
                yield this.makerCall.bind(this, entry, entry.holder, true);
        }
        // Then getters of the objects met, while new classes of objects appear.
        for (var round = 0; round < 4; ++round) {
            var before = this.byClass.size;
            for (i = 0; i < natives.length; ++i) {
                entry = natives[i];
                if (this.skipReason(entry) || entry.madeFrom || entry.kind !== "proto" || !/^get/.test(bareName(entry)))
                    continue;
                var receiver = this.receiverOf(entry.cls);
                if (receiver !== undefined) {
                    entry.madeFrom = true;
                    yield this.makerCall.bind(this, entry, receiver, this.shared.has(receiver));
                }
            }
            if (this.byClass.size === before)
                break;
        }
    };

    // `new` with no argument; a constructor that answers an object of its
    // class makes fresh objects of it later.
    Sweep.prototype.newCall = function (entry) {
        var made = this.call(entry, "construct", undefined, []);
        if (this.isOfClass(made, entry.cls) && !entry.cls.maker)
            entry.cls.maker = entry;
    };

    // A maker called twice: an object answered both times by a static (or
    // by a getter of a shared object) is shared.
    Sweep.prototype.makerCall = function (entry, receiver, sharing) {
        var first = this.call(entry, "call", receiver, []);
        if (!sharing || first === null || typeof first !== "object")
            return;
        if (this.call(entry, "call", receiver, []) === first) {
            this.shared.add(first);
            this.makerOf.set(first, { entry: entry, receiver: receiver });
        }
    };

    // A call of the plan: the suite's guard for the native (if any) may
    // leave the call out or prepare for it.
    Sweep.prototype.step = function (entry, how, receiver, args) {
        var guard = lookup(this.guarded, entry);
        var self = this;
        if (!guard)
            return function () { self.call(entry, how, receiver, args); };
        return function () {
            if (guard.skip && guard.skip(args)) {
                self.stats.guarded += 1;
                return;
            }
            if (guard.before)
                guard.before();
            self.call(entry, how, receiver, args);
        };
    };

    // Pass 2 for one native: hostile receivers, no argument.
    Sweep.prototype.receiversPass = function* (entry, turn) {
        var cls = entry.cls;
        for (var foreign of this.foreignReceivers(entry, turn))
            yield this.step(entry, "call", foreign, []);
        var others = [];
        var fileUtils = this.fileUtils();
        if (fileUtils && !this.isOfClass(fileUtils, cls))
            others.push(fileUtils);
        others.push({}, undefined, null, 42);
        if (cls)
            others.push(Object.create(cls.proto));
        for (var r = 0; r < others.length; ++r)
            yield this.step(entry, "call", others[r], []);
    };

    // Pass 3 for one native: its own receiver, argument lists. False when
    // the native's class has no receiver yet.
    // Pass 3 for one native: its own receivers (the objects of its class,
    // made in different ways, in turn), argument lists. False when the
    // native's class has no receiver yet.
    Sweep.prototype.argumentsPass = function* (entry, turn) {
        var own = [];
        if (entry.kind === "proto") {
            var first = this.receiverOf(entry.cls);
            if (first === undefined)
                return false;
            if (this.shared.has(first))
                own = [this.currentShared(first, entry.cls)];
            else
                own = this.byClass.get(entry.cls) || [first];
        } else if (entry.kind === "static") {
            own = [entry.holder];
        } else {
            own = [undefined];
        }
        var sparse = lookup(this.sparse, entry) !== undefined;
        var lists = this.argumentLists(entry.fn.length, turn, sparse ? 1 : this.variants, !sparse);
        for (var i = 0; i < lists.length; ++i) {
            if (entry.kind === "ctor") {
                yield this.step(entry, "construct", undefined, lists[i]);
            } else {
                yield this.step(entry, "call", own[i % own.length], lists[i]);
            }
        }
        return true;
    };

    Sweep.prototype.mainPlan = function* () {
        yield* this.makersPlan();
        this.buildFamilies();
        this.buildValues();
        var natives = this.registry.natives;
        var late = [];
        var waiting = [];
        var i, entry;
        for (i = 0; i < natives.length; ++i) {
            entry = natives[i];
            if (this.skipReason(entry)) {
                this.stats.skipped += 1;
                continue;
            }
            if (this.isLate(entry) || lookup(this.last, entry) !== undefined) {
                late.push(entry);
                continue;
            }
            yield* this.receiversPass(entry, i);
            if (!(yield* this.argumentsPass(entry, i)))
                waiting.push(entry);
        }
        // Natives whose class had no receiver then: objects answered since
        // may serve now.
        for (i = 0; i < waiting.length; ++i) {
            entry = waiting[i];
            if (!(yield* this.argumentsPass(entry, entry.index)))
                this.noReceiver.add(entry.cls.name);
        }
        // Natives met through objects answered since (classes no namespace
        // names).
        for (i = 0; i < natives.length; ++i) {
            entry = natives[i];
            if (entry.calls || this.skipReason(entry) || this.isLate(entry) || lookup(this.last, entry) !== undefined)
                continue;
            yield* this.receiversPass(entry, i);
            if (!(yield* this.argumentsPass(entry, i)))
                this.noReceiver.add(entry.cls.name);
        }
        // Pass 4: natives of shared objects, each followed by the restore
        // step; then the suite's preparation for the frames and the natives
        // it names to run last (a frame that empties the autorelease pool
        // releases every object the sweep made and did not hand on).
        var last = [];
        for (i = 0; i < late.length; ++i) {
            if (lookup(this.last, late[i]) !== undefined) {
                last.push(late[i]);
                continue;
            }
            yield* this.receiversPass(late[i], late[i].index);
            yield* this.argumentsPass(late[i], late[i].index);
            this.restore();
        }
        this.restore();
        if (this.options.beforeLast)
            this.options.beforeLast(this);
        for (i = 0; i < last.length; ++i) {
            yield* this.receiversPass(last[i], last[i].index);
            yield* this.argumentsPass(last[i], last[i].index);
            this.restore();
        }
    };

    // Every engine object met, for the frames that follow.
    Sweep.prototype.objects = function () {
        var out = [];
        this.byClass.forEach(function (list) { out.push.apply(out, list); });
        return out;
    };

    Sweep.prototype.summary = function () {
        var s = this.stats;
        return "sweep: " + this.registry.natives.length + " natives found (" + this.registry.classes.length +
               " classes), " + s.natives.size + " called, " + s.skipped + " skipped; " + s.calls + " calls (" + s.guarded + " left out by guards), " +
               s.errors + " script errors, " + s.results + " results, " + s.uncatchable +
               " ended without an exception; " + (Date.now() - this.started) + " ms";
    };

    return {
        discover: discover,
        // Runs the sweep; `done(sweep)` runs in the last job.
        run: function (options, done) {
            var instance = new Sweep(options);
            console.log("sweep: " + instance.registry.natives.length + " natives in " +
                        instance.registry.classes.length + " classes; namespaces " +
                        instance.registry.namespacePaths.join(", "));
            instance.runJobs(instance.mainPlan(), function () { done(instance); });
            return instance;
        }
    };
})();
globalThis.sweep = sweep;
