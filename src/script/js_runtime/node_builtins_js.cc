// The script half of the Node built-ins: everything but what needs native
// help, which the `node` object of node_builtins.cc supplies.

#include "script/js_runtime/node_builtins_js.h"

namespace korvel::script::js_runtime {

// Evaluates to a function that takes the native `node` object and returns `builtin(name)`, which
// builds a module on first request and then serves that same object from `made`. A result is
// cached only once its maker returns, so makers that call `builtin` for each other must not form a
// cycle, or they would recurse without end. File, hash and random-byte work goes through `node`.
// `requireFrom` instead stores a Module in `moduleCache` before running its file, so circular
// requires see partial exports, and removes it if loading throws. The script text must not contain
// the raw string's closing delimiter.
const std::string_view kNodeBuiltinsSource = R"JS((function (node) {
"use strict";
const TextEncoderCtor = globalThis.TextEncoder;
const TextDecoderCtor = globalThis.TextDecoder;
const URLCtor = globalThis.URL;
const encoder = new TextEncoderCtor();
const made = Object.create(null);
const makers = Object.create(null);
const builtinSet = new Set(node.builtins);

const notHandled = (name) => {
  const e = new Error(node.notHandled(name));
  e.code = "ERR_UNKNOWN_BUILTIN_MODULE";
  return e;
};
function builtin(name) {
  if (!builtinSet.has(name)) throw notHandled(name);
  if (!(name in made)) made[name] = makers[name]();
  return made[name];
}

// --- path -------------------------------------------------------------------
makers["path"] = () => {
  const normalizeParts = (parts, absolute) => {
    const out = [];
    for (const p of parts) {
      if (p === "" || p === ".") continue;
      if (p === "..") {
        if (out.length > 0 && out[out.length - 1] !== "..") out.pop();
        else if (!absolute) out.push("..");
        continue;
      }
      out.push(p);
    }
    return out;
  };
  const str = (p, what = "path") => {
    if (typeof p !== "string") throw new TypeError(`The "${what}" argument must be of type string`);
    return p;
  };
  const path = {
    sep: "/",
    delimiter: ":",
    normalize(p) {
      str(p);
      if (p === "") return ".";
      const absolute = p.startsWith("/");
      const trailing = p.endsWith("/");
      let out = normalizeParts(p.split("/"), absolute).join("/");
      if (out === "" && !absolute) out = ".";
      if (out !== "" && trailing) out += "/";
      return absolute ? "/" + out : out;
    },
    join(...parts) {
      for (const p of parts) str(p);
      const joined = parts.filter((p) => p !== "").join("/");
      return joined === "" ? "." : path.normalize(joined);
    },
    resolve(...parts) {
      let resolved = "";
      for (let i = parts.length - 1; i >= -1 && !resolved.startsWith("/"); i--) {
        const p = i >= 0 ? str(parts[i]) : node.cwd();
        if (p === "") continue;
        resolved = resolved === "" ? p : `${p}/${resolved}`;
      }
      const out = "/" + normalizeParts(resolved.split("/"), true).join("/");
      return out;
    },
    isAbsolute: (p) => str(p).startsWith("/"),
    dirname(p) {
      str(p);
      if (p === "") return ".";
      const trimmed = p.length > 1 ? p.replace(/\/+$/, "") : p;
      const at = trimmed.lastIndexOf("/");
      if (at < 0) return ".";
      if (at === 0) return "/";
      return trimmed.slice(0, at).replace(/\/+$/, "") || "/";
    },
    basename(p, ext) {
      str(p);
      const trimmed = p.replace(/\/+$/, "");
      let base = trimmed.slice(trimmed.lastIndexOf("/") + 1);
      if (ext !== undefined && base !== ext && base.endsWith(str(ext, "ext"))) base = base.slice(0, base.length - ext.length);
      return base;
    },
    extname(p) {
      const base = path.basename(p);
      const dot = base.lastIndexOf(".");
      return dot <= 0 ? "" : base.slice(dot);
    },
    relative(from, to) {
      const a = path.resolve(from).split("/").filter(Boolean);
      const b = path.resolve(to).split("/").filter(Boolean);
      let i = 0;
      while (i < a.length && i < b.length && a[i] === b[i]) i++;
      return [...Array(a.length - i).fill(".."), ...b.slice(i)].join("/");
    },
    parse(p) {
      str(p);
      const root = p.startsWith("/") ? "/" : "";
      const base = path.basename(p);
      const ext = path.extname(p);
      let dir = path.dirname(p);
      if (dir === "." && !p.includes("/")) dir = "";
      return { root, dir, base, ext, name: ext ? base.slice(0, base.length - ext.length) : base };
    },
    format(o) {
      const dir = o.dir || o.root || "";
      const base = o.base || `${o.name || ""}${o.ext || ""}`;
      if (!dir) return base;
      return dir === o.root ? `${dir}${base}` : `${dir}/${base}`;
    },
    toNamespacedPath: (p) => p,
  };
  path.posix = path;
  return path;
};
makers["path/posix"] = () => builtin("path");

// --- url --------------------------------------------------------------------
makers["url"] = () => {
  const fileURLToPath = (u) => {
    const url = typeof u === "string" ? new URLCtor(u) : u;
    if (!url || url.protocol !== "file:") {
      const e = new TypeError("The URL must be of scheme file");
      e.code = "ERR_INVALID_URL_SCHEME";
      throw e;
    }
    if (url.hostname !== "" && url.hostname !== "localhost") {
      const e = new TypeError(`File URL host must be "localhost" or empty on linux`);
      e.code = "ERR_INVALID_FILE_URL_HOST";
      throw e;
    }
    if (/%2f/i.test(url.pathname)) {
      const e = new TypeError("File URL path must not include encoded / characters");
      e.code = "ERR_INVALID_FILE_URL_PATH";
      throw e;
    }
    return decodeURIComponent(url.pathname);
  };
  const pathToFileURL = (p) => {
    const absolute = builtin("path").resolve(String(p));
    const trailing = String(p).endsWith("/") && !absolute.endsWith("/") ? "/" : "";
    const encoded = (absolute + trailing).split("/").map((s) => encodeURIComponent(s)).join("/");
    return new URLCtor(`file://${encoded}`);
  };
  return { URL: URLCtor, URLSearchParams: globalThis.URLSearchParams, fileURLToPath, pathToFileURL,
           format: (u) => String(u), parse: (s) => new URLCtor(s) };
};

// --- util -------------------------------------------------------------------
makers["util"] = () => {
  const inspect = (value, options = {}) => {
    const depthLimit = typeof options.depth === "number" ? options.depth : 2;
    const seen = new Set();
    const show = (v, depth) => {
      switch (typeof v) {
        case "string": return depth === 0 ? `'${v}'` : `'${v.replace(/'/g, "\\'")}'`;
        case "number": return Object.is(v, -0) ? "-0" : String(v);
        case "bigint": return `${v}n`;
        case "symbol": return v.toString();
        case "undefined": return "undefined";
        case "function": return `[Function: ${v.name || "(anonymous)"}]`;
      }
      if (v === null) return "null";
      if (seen.has(v)) return "[Circular *1]";
      if (v instanceof Error) return v.stack || `${v.name}: ${v.message}`;
      if (v instanceof Date) return v.toISOString();
      if (v instanceof RegExp) return String(v);
      if (depth > depthLimit) return Array.isArray(v) ? "[Array]" : "[Object]";
      seen.add(v);
      try {
        if (Array.isArray(v)) return v.length === 0 ? "[]" : `[ ${v.map((x) => show(x, depth + 1)).join(", ")} ]`;
        if (v instanceof Map) return `Map(${v.size}) { ${[...v].map(([k, x]) => `${show(k, depth + 1)} => ${show(x, depth + 1)}`).join(", ")} }`;
        if (v instanceof Set) return `Set(${v.size}) { ${[...v].map((x) => show(x, depth + 1)).join(", ")} }`;
        if (ArrayBuffer.isView(v)) return `${v.constructor.name}(${v.length}) [ ${Array.from(v).join(", ")} ]`;
        const keys = Object.keys(v);
        const name = v.constructor && v.constructor !== Object && v.constructor.name ? `${v.constructor.name} ` : "";
        if (keys.length === 0) return `${name}{}`;
        const key = (k) => (/^[A-Za-z_$][\w$]*$/.test(k) ? k : `'${k}'`);
        return `${name}{ ${keys.map((k) => `${key(k)}: ${show(v[k], depth + 1)}`).join(", ")} }`;
      } finally {
        seen.delete(v);
      }
    };
    return show(value, 0);
  };
  const format = (first, ...args) => {
    if (typeof first !== "string") return [first, ...args].map((a) => (typeof a === "string" ? a : inspect(a))).join(" ");
    let i = 0;
    let out = first.replace(/%[sdifjoOc%]/g, (m) => {
      if (m === "%%") return "%";
      if (i >= args.length) return m;
      const a = args[i++];
      switch (m) {
        case "%s": return typeof a === "string" ? a : typeof a === "object" && a !== null ? inspect(a, { depth: 1 }) : String(a);
        case "%d": return typeof a === "bigint" ? `${a}n` : String(Number(a));
        case "%i": return String(parseInt(a, 10));
        case "%f": return String(parseFloat(a));
        case "%j": try { return JSON.stringify(a); } catch { return "[Circular]"; }
        case "%o": case "%O": return inspect(a);
        case "%c": return "";
      }
      return m;
    });
    for (; i < args.length; i++) out += " " + (typeof args[i] === "string" ? args[i] : inspect(args[i]));
    return out;
  };
  const custom = Symbol.for("nodejs.util.promisify.custom");
  const promisify = (fn) => {
    if (typeof fn !== "function") throw new TypeError('The "original" argument must be of type function');
    if (fn[custom]) return fn[custom];
    return function (...args) {
      return new Promise((resolve, reject) => {
        fn.call(this, ...args, (err, ...values) => (err ? reject(err) : resolve(values.length > 1 ? values : values[0])));
      });
    };
  };
  promisify.custom = custom;
  const types = builtin("util/types");
  return {
    format, inspect, promisify, types,
    inherits(ctor, superCtor) {
      Object.setPrototypeOf(ctor.prototype, superCtor.prototype);
      Object.setPrototypeOf(ctor, superCtor);
      ctor.super_ = superCtor;
    },
    deprecate: (fn) => fn,
    isDeepStrictEqual: (a, b) => deepEqual(a, b, true),
    callbackify: (fn) => (...args) => {
      const cb = args.pop();
      fn(...args).then((v) => cb(null, v), (e) => cb(e));
    },
    TextEncoder: TextEncoderCtor,
    TextDecoder: TextDecoderCtor,
  };
};
makers["util/types"] = () => ({
  isPromise: (v) => v instanceof Promise,
  isDate: (v) => v instanceof Date,
  isRegExp: (v) => v instanceof RegExp,
  isMap: (v) => v instanceof Map,
  isSet: (v) => v instanceof Set,
  isTypedArray: (v) => ArrayBuffer.isView(v) && !(v instanceof DataView),
  isUint8Array: (v) => v instanceof Uint8Array,
  isArrayBuffer: (v) => v instanceof ArrayBuffer,
  isAsyncFunction: (v) => typeof v === "function" && v.constructor && v.constructor.name === "AsyncFunction",
  isNativeError: (v) => v instanceof Error,
});

function deepEqual(a, b, strict) {
  if (strict ? Object.is(a, b) : a == b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (strict && Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  if (a instanceof Date && b instanceof Date) return a.getTime() === b.getTime();
  if (a instanceof Map && b instanceof Map) {
    if (a.size !== b.size) return false;
    for (const [k, v] of a) if (!b.has(k) || !deepEqual(v, b.get(k), strict)) return false;
    return true;
  }
  if (a instanceof Set && b instanceof Set) {
    if (a.size !== b.size) return false;
    for (const v of a) if (!b.has(v)) return false;
    return true;
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const k of ka) if (!Object.prototype.hasOwnProperty.call(b, k) || !deepEqual(a[k], b[k], strict)) return false;
  return true;
}

// --- events -----------------------------------------------------------------
makers["events"] = () => {
  const listenersOf = (emitter, name) => {
    if (!emitter._events) emitter._events = Object.create(null);
    return emitter._events[name] || (emitter._events[name] = []);
  };
  class EventEmitter {
    constructor() { this._events = Object.create(null); this._maxListeners = undefined; }
    on(name, fn) { return this.addListener(name, fn); }
    addListener(name, fn) {
      if (typeof fn !== "function") throw new TypeError('The "listener" argument must be of type function');
      if (this._events && this._events.newListener) this.emit("newListener", name, fn.listener ?? fn);
      listenersOf(this, name).push(fn);
      return this;
    }
    prependListener(name, fn) { listenersOf(this, name).unshift(fn); return this; }
    once(name, fn) {
      const wrapper = (...args) => { this.removeListener(name, wrapper); return fn.apply(this, args); };
      wrapper.listener = fn;
      return this.on(name, wrapper);
    }
    prependOnceListener(name, fn) {
      const wrapper = (...args) => { this.removeListener(name, wrapper); return fn.apply(this, args); };
      wrapper.listener = fn;
      return this.prependListener(name, wrapper);
    }
    off(name, fn) { return this.removeListener(name, fn); }
    removeListener(name, fn) {
      const list = this._events && this._events[name];
      if (!list) return this;
      const at = list.findIndex((l) => l === fn || l.listener === fn);
      if (at >= 0) list.splice(at, 1);
      if (list.length === 0) delete this._events[name];
      return this;
    }
    removeAllListeners(name) {
      if (name === undefined) this._events = Object.create(null);
      else if (this._events) delete this._events[name];
      return this;
    }
    emit(name, ...args) {
      const list = this._events && this._events[name];
      if (!list || list.length === 0) {
        if (name === "error") throw args[0] instanceof Error ? args[0] : new Error(`Unhandled error. (${String(args[0])})`);
        return false;
      }
      for (const fn of [...list]) fn.apply(this, args);
      return true;
    }
    listeners(name) { return (this._events && this._events[name] || []).map((l) => l.listener ?? l); }
    rawListeners(name) { return [...(this._events && this._events[name] || [])]; }
    listenerCount(name) { return (this._events && this._events[name] || []).length; }
    eventNames() { return this._events ? Reflect.ownKeys(this._events) : []; }
    setMaxListeners(n) { this._maxListeners = n; return this; }
    getMaxListeners() { return this._maxListeners ?? EventEmitter.defaultMaxListeners; }
  }
  EventEmitter.defaultMaxListeners = 10;
  EventEmitter.EventEmitter = EventEmitter;
  EventEmitter.once = (emitter, name) => new Promise((resolve, reject) => {
    const onError = (e) => { emitter.removeListener(name, onValue); reject(e); };
    const onValue = (...args) => { if (name !== "error") emitter.removeListener("error", onError); resolve(args); };
    emitter.once(name, onValue);
    if (name !== "error") emitter.once("error", onError);
  });
  return EventEmitter;
};

// --- buffer -----------------------------------------------------------------
makers["buffer"] = () => {
  const decoder = new TextDecoderCtor();
  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  const fromHex = (s) => {
    const out = [];
    for (let i = 0; i + 1 < s.length; i += 2) {
      const b = parseInt(s.slice(i, i + 2), 16);
      if (Number.isNaN(b)) break;
      out.push(b);
    }
    return out;
  };
  const base64Of = (bytes) => {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const fromBase64 = (s) => {
    const clean = s.replace(/[^A-Za-z0-9+/\-_]/g, "").replace(/-/g, "+").replace(/_/g, "/");
    const padded = clean + "===".slice((clean.length + 3) % 4);
    return Array.from(atob(padded.length % 4 === 0 ? padded : clean), (c) => c.charCodeAt(0));
  };
  const normal = (encoding) => String(encoding || "utf8").toLowerCase().replace("-", "");
  const encode = (string, encoding) => {
    switch (normal(encoding)) {
      case "utf8": return encoder.encode(string);
      case "hex": return fromHex(string);
      case "base64": case "base64url": return fromBase64(string);
      case "latin1": case "binary": case "ascii": return Array.from(string, (c) => c.charCodeAt(0) & 0xff);
      case "utf16le": case "ucs2": {
        const out = [];
        for (let i = 0; i < string.length; i++) { const c = string.charCodeAt(i); out.push(c & 0xff, c >> 8); }
        return out;
      }
    }
    throw new TypeError(`Unknown encoding: ${encoding}`);
  };
  class Buffer extends Uint8Array {
    static from(value, encodingOrOffset, length) {
      if (typeof value === "string") return new Buffer(encode(value, encodingOrOffset));
      if (value instanceof ArrayBuffer) return new Buffer(value, encodingOrOffset ?? 0, length ?? value.byteLength - (encodingOrOffset ?? 0));
      if (ArrayBuffer.isView(value)) return new Buffer(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
      if (Array.isArray(value) || (value && typeof value.length === "number")) return new Buffer(Array.from(value, (b) => b & 0xff));
      throw new TypeError("The first argument must be a string, Buffer, ArrayBuffer, Array, or array-like object");
    }
    static alloc(size, fill) { const b = new Buffer(size); if (fill !== undefined) b.fill(typeof fill === "string" ? fill.charCodeAt(0) : fill); return b; }
    static allocUnsafe(size) { return new Buffer(size); }
    static isBuffer(v) { return v instanceof Buffer; }
    static isEncoding(e) { try { encode("", e); return true; } catch { return false; } }
    static byteLength(v, encoding) { return typeof v === "string" ? encode(v, encoding).length : v.byteLength; }
    static concat(list, total) {
      const length = total ?? list.reduce((n, b) => n + b.length, 0);
      const out = Buffer.alloc(length);
      let at = 0;
      for (const b of list) { if (at >= length) break; out.set(b.subarray(0, length - at), at); at += b.length; }
      return out;
    }
    static compare(a, b) { return a.compare(b); }
    toString(encoding, start = 0, end = this.length) {
      const bytes = this.subarray(start, end);
      switch (normal(encoding)) {
        case "utf8": return decoder.decode(bytes);
        case "hex": return hex(bytes);
        case "base64": return base64Of(bytes);
        case "base64url": return base64Of(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
        case "latin1": case "binary": return String.fromCharCode(...bytes);
        case "ascii": return String.fromCharCode(...Array.from(bytes, (b) => b & 0x7f));
        case "utf16le": case "ucs2": {
          let s = "";
          for (let i = 0; i + 1 < bytes.length; i += 2) s += String.fromCharCode(bytes[i] | (bytes[i + 1] << 8));
          return s;
        }
      }
      throw new TypeError(`Unknown encoding: ${encoding}`);
    }
    toJSON() { return { type: "Buffer", data: Array.from(this) }; }
    equals(other) { return this.compare(other) === 0; }
    compare(other) {
      const n = Math.min(this.length, other.length);
      for (let i = 0; i < n; i++) if (this[i] !== other[i]) return this[i] < other[i] ? -1 : 1;
      return this.length === other.length ? 0 : this.length < other.length ? -1 : 1;
    }
    slice(start, end) { return this.subarray(start, end); }
    subarray(start, end) { const v = Uint8Array.prototype.subarray.call(this, start, end); Object.setPrototypeOf(v, Buffer.prototype); return v; }
    write(string, offset = 0, encoding) { const bytes = encode(string, encoding); this.set(bytes.slice(0, this.length - offset), offset); return Math.min(bytes.length, this.length - offset); }
    copy(target, targetStart = 0, start = 0, end = this.length) { const part = this.subarray(start, end); target.set(part.subarray(0, target.length - targetStart), targetStart); return Math.min(part.length, target.length - targetStart); }
    readUInt8(o = 0) { return this[o]; }
    readUInt16LE(o = 0) { return this[o] | (this[o + 1] << 8); }
    readUInt32LE(o = 0) { return (this[o] | (this[o + 1] << 8) | (this[o + 2] << 16)) + this[o + 3] * 0x1000000; }
    readUInt16BE(o = 0) { return (this[o] << 8) | this[o + 1]; }
    readUInt32BE(o = 0) { return this[o] * 0x1000000 + ((this[o + 1] << 16) | (this[o + 2] << 8) | this[o + 3]); }
    writeUInt8(v, o = 0) { this[o] = v; return o + 1; }
    indexOf(v, from = 0) {
      if (typeof v === "number") return Uint8Array.prototype.indexOf.call(this, v, from);
      const needle = typeof v === "string" ? encode(v) : v;
      outer: for (let i = from; i <= this.length - needle.length; i++) {
        for (let j = 0; j < needle.length; j++) if (this[i + j] !== needle[j]) continue outer;
        return i;
      }
      return -1;
    }
    includes(v, from) { return this.indexOf(v, from) !== -1; }
  }
  return { Buffer, constants: { MAX_LENGTH: 2 ** 32 - 1 }, kMaxLength: 2 ** 32 - 1 };
};
const toBuffer = (bytes) => {
  const { Buffer } = builtin("buffer");
  return Buffer.from(bytes.buffer ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : bytes);
};

// --- string_decoder ---------------------------------------------------------
makers["string_decoder"] = () => {
  // How many bytes at the end of `bytes` begin a UTF-8 sequence that is
  // not complete yet.
  const incompleteTail = (bytes) => {
    for (let back = 1; back <= Math.min(3, bytes.length); back++) {
      const b = bytes[bytes.length - back];
      if ((b & 0xc0) === 0x80) continue;
      const need = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
      return need > back ? back : 0;
    }
    return 0;
  };
  class StringDecoder {
    constructor(encoding = "utf8") {
      this.encoding = String(encoding).toLowerCase().replace("-", "");
      this._pending = new Uint8Array(0);
    }
    write(buffer) {
      if (typeof buffer === "string") return buffer;
      if (this.encoding !== "utf8") return toBuffer(buffer).toString(this.encoding);
      const bytes = new Uint8Array(this._pending.length + buffer.length);
      bytes.set(this._pending);
      bytes.set(buffer, this._pending.length);
      const keep = incompleteTail(bytes);
      this._pending = bytes.slice(bytes.length - keep);
      return new TextDecoderCtor().decode(bytes.subarray(0, bytes.length - keep));
    }
    end(buffer) {
      let out = buffer ? this.write(buffer) : "";
      if (this._pending.length > 0) out += new TextDecoderCtor().decode(this._pending);
      this._pending = new Uint8Array(0);
      return out;
    }
  }
  return { StringDecoder };
};

// --- querystring -------------------------------------------------------------
makers["querystring"] = () => {
  const escape = (s) => encodeURIComponent(s);
  const unescape = (s) => { try { return decodeURIComponent(s); } catch { return s; } };
  const stringifyPrimitive = (v) => (typeof v === "string" ? v : typeof v === "number" && isFinite(v) ? String(v) : typeof v === "bigint" || typeof v === "boolean" ? String(v) : "");
  return {
    escape, unescape,
    parse(text, sep = "&", eq = "=") {
      const out = Object.create(null);
      if (typeof text !== "string" || text === "") return out;
      for (const part of text.split(sep)) {
        if (part === "") continue;
        const at = part.indexOf(eq);
        const key = unescape((at >= 0 ? part.slice(0, at) : part).replace(/\+/g, " "));
        const value = at >= 0 ? unescape(part.slice(at + eq.length).replace(/\+/g, " ")) : "";
        if (key in out) out[key] = [].concat(out[key], value);
        else out[key] = value;
      }
      return out;
    },
    stringify(obj, sep = "&", eq = "=") {
      if (obj === null || typeof obj !== "object") return "";
      return Object.keys(obj).map((k) => {
        const v = obj[k];
        if (Array.isArray(v)) return v.map((x) => `${escape(k)}${eq}${escape(stringifyPrimitive(x))}`).join(sep);
        return `${escape(k)}${eq}${escape(stringifyPrimitive(v))}`;
      }).filter(Boolean).join(sep);
    },
    decode: undefined, encode: undefined,
  };
};

// --- assert -----------------------------------------------------------------
makers["assert"] = () => {
  const { inspect } = builtin("util");
  class AssertionError extends Error {
    constructor(options) {
      super(options.message);
      this.name = "AssertionError";
      this.code = "ERR_ASSERTION";
      this.actual = options.actual;
      this.expected = options.expected;
      this.operator = options.operator;
      this.generatedMessage = !options.userMessage;
    }
  }
  const fail = (actual, expected, message, operator, defaultText) => {
    if (message instanceof Error) throw message;
    throw new AssertionError({ message: message ?? defaultText, actual, expected, operator, userMessage: message !== undefined });
  };
  const ok = (value, message) => { if (!value) fail(value, true, message, "==", "The expression evaluated to a falsy value"); };
  const assert = (value, message) => ok(value, message);
  const matchesError = (error, expected) => {
    if (expected === undefined) return true;
    if (typeof expected === "function") {
      if (expected.prototype !== undefined && error instanceof expected) return true;
      if (Error.isPrototypeOf(expected) || expected === Error) return false;
      return expected(error) === true;
    }
    if (expected instanceof RegExp) return expected.test(String(error && error.message !== undefined ? error : error));
    if (typeof expected === "object") return Object.keys(expected).every((k) => expected[k] instanceof RegExp ? expected[k].test(error[k]) : deepEqual(error[k], expected[k], true));
    return false;
  };
  Object.assign(assert, {
    ok, AssertionError,
    fail: (message = "Failed") => fail(undefined, undefined, message, "fail", "Failed"),
    equal: (a, b, m) => { if (!(a == b)) fail(a, b, m, "==", `${inspect(a)} == ${inspect(b)}`); },
    notEqual: (a, b, m) => { if (a == b) fail(a, b, m, "!=", `${inspect(a)} != ${inspect(b)}`); },
    strictEqual: (a, b, m) => { if (!Object.is(a, b)) fail(a, b, m, "strictEqual", `Expected values to be strictly equal:\n\n${inspect(a)} !== ${inspect(b)}\n`); },
    notStrictEqual: (a, b, m) => { if (Object.is(a, b)) fail(a, b, m, "notStrictEqual", `Expected "actual" to be strictly unequal to: ${inspect(b)}`); },
    deepEqual: (a, b, m) => { if (!deepEqual(a, b, false)) fail(a, b, m, "deepEqual", `Expected values to be loosely deep-equal:\n\n${inspect(a)}\n\nshould loosely deep-equal\n\n${inspect(b)}`); },
    deepStrictEqual: (a, b, m) => { if (!deepEqual(a, b, true)) fail(a, b, m, "deepStrictEqual", `Expected values to be strictly deep-equal:\n${inspect(a)}\n\nshould equal\n\n${inspect(b)}`); },
    notDeepStrictEqual: (a, b, m) => { if (deepEqual(a, b, true)) fail(a, b, m, "notDeepStrictEqual", `Expected "actual" not to be strictly deep-equal to: ${inspect(b)}`); },
    throws(fn, expected, message) {
      if (typeof expected === "string") { message = expected; expected = undefined; }
      try { fn(); } catch (e) {
        if (!matchesError(e, expected)) throw e;
        return;
      }
      fail(undefined, expected, message, "throws", "Missing expected exception.");
    },
    doesNotThrow(fn, message) { try { fn(); } catch (e) { fail(e, undefined, message, "doesNotThrow", `Got unwanted exception.\nActual message: "${e && e.message}"`); } },
    async rejects(promiseOrFn, expected, message) {
      try { await (typeof promiseOrFn === "function" ? promiseOrFn() : promiseOrFn); } catch (e) {
        if (!matchesError(e, expected)) throw e;
        return;
      }
      fail(undefined, expected, message, "rejects", "Missing expected rejection.");
    },
    match: (s, re, m) => { if (!re.test(s)) fail(s, re, m, "match", `The input did not match the regular expression ${re}. Input:\n\n${inspect(s)}\n`); },
  });
  assert.strict = assert;
  return assert;
};
makers["assert/strict"] = () => builtin("assert");

// --- timers -----------------------------------------------------------------
makers["timers"] = () => ({
  setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout,
  setInterval: globalThis.setInterval, clearInterval: globalThis.clearInterval,
  setImmediate: (fn, ...args) => globalThis.setTimeout(fn, 0, ...args),
  clearImmediate: (id) => globalThis.clearTimeout(id),
});
makers["timers/promises"] = () => ({
  setTimeout: (delay, value) => new Promise((resolve) => globalThis.setTimeout(() => resolve(value), delay)),
  setImmediate: (value) => new Promise((resolve) => globalThis.setTimeout(() => resolve(value), 0)),
});

// --- process and os -----------------------------------------------------------
makers["process"] = () => {
  const EventEmitter = builtin("events");
  const process = new EventEmitter();
  const start = Date.now();
  Object.assign(process, {
    env: node.env(),
    platform: "linux",
    arch: "x64",
    argv: ["korvel"],
    execArgv: [],
    pid: 0,
    version: "v18.0.0",
    versions: { node: "18.0.0", v8: "10.2" },
    release: { name: "node" },
    cwd: () => node.cwd(),
    nextTick: (fn, ...args) => queueMicrotask(() => fn(...args)),
    hrtime: Object.assign((previous) => {
      const now = performance.now();
      const s = Math.floor(now / 1000);
      const ns = Math.floor((now % 1000) * 1e6);
      if (!previous) return [s, ns];
      let ds = s - previous[0];
      let dns = ns - previous[1];
      if (dns < 0) { ds -= 1; dns += 1e9; }
      return [ds, dns];
    }, { bigint: () => BigInt(Math.floor(performance.now() * 1e6)) }),
    uptime: () => (Date.now() - start) / 1000,
    emitWarning: (warning) => console.warn(String(warning)),
    exit: (code) => { throw new Error(`process.exit(${code ?? 0}) is not available to scripts`); },
    exitCode: undefined,
  });
  // npm packages written for Node use its globals: a runtime that loads
  // one (whose modules import node:process first) gets them, where no
  // global of that name is already defined.
  const timers = builtin("timers");
  for (const [name, value] of [["process", process], ["Buffer", builtin("buffer").Buffer], ["global", globalThis],
                               ["setImmediate", timers.setImmediate], ["clearImmediate", timers.clearImmediate]]) {
    if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value, writable: true, configurable: true, enumerable: false });
  }
  return process;
};
makers["os"] = () => ({ platform: () => "linux", arch: () => "x64", type: () => "Linux", EOL: "\n", endianness: () => "LE" });

// --- crypto -----------------------------------------------------------------
makers["crypto"] = () => {
  const getRandomValues = (array) => {
    if (!ArrayBuffer.isView(array) || array instanceof DataView || array instanceof Float32Array || array instanceof Float64Array) {
      throw new TypeError("getRandomValues: the argument must be an integer typed array");
    }
    if (array.byteLength > 65536) throw new RangeError("getRandomValues: at most 65536 bytes at a time");
    new Uint8Array(array.buffer, array.byteOffset, array.byteLength).set(node.randomBytes(array.byteLength));
    return array;
  };
  class Hash {
    #algorithm; #chunks = []; #done = false;
    constructor(algorithm) {
      this.#algorithm = String(algorithm).toLowerCase();
      if (node.hash(this.#algorithm, []) === undefined) throw new Error(`Digest method not supported: ${algorithm}`);
    }
    update(data, encoding) {
      if (this.#done) throw new Error("Digest already called");
      const { Buffer } = builtin("buffer");
      this.#chunks.push(typeof data === "string" ? Buffer.from(data, encoding) : new Uint8Array(data.buffer ?? data, data.byteOffset ?? 0, data.byteLength));
      return this;
    }
    digest(encoding) {
      if (this.#done) throw new Error("Digest already called");
      this.#done = true;
      const bytes = toBuffer(node.hash(this.#algorithm, this.#chunks));
      return encoding === undefined || encoding === "buffer" ? bytes : bytes.toString(encoding);
    }
  }
  return {
    createHash: (algorithm) => new Hash(algorithm),
    randomBytes(size, callback) {
      const bytes = toBuffer(node.randomBytes(size));
      if (typeof callback === "function") { queueMicrotask(() => callback(null, bytes)); return undefined; }
      return bytes;
    },
    randomUUID() {
      const b = node.randomBytes(16);
      b[6] = (b[6] & 0x0f) | 0x40;
      b[8] = (b[8] & 0x3f) | 0x80;
      const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
      return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
    },
    randomFillSync(buffer, offset = 0, size) {
      const view = new Uint8Array(buffer.buffer ?? buffer, buffer.byteOffset ?? 0, buffer.byteLength);
      const length = size ?? view.byteLength - offset;
      if (offset < 0 || length < 0 || offset + length > view.byteLength) throw new RangeError("randomFillSync: out of range");
      view.set(node.randomBytes(length), offset);
      return buffer;
    },
    getRandomValues,
    webcrypto: Object.freeze({ getRandomValues }),
  };
};

// --- fs -----------------------------------------------------------------------
const pathArg = (p) => {
  if (typeof p === "string") return p;
  if (p instanceof URLCtor) return builtin("url").fileURLToPath(p);
  if (ArrayBuffer.isView(p)) return new TextDecoderCtor().decode(p);
  throw new TypeError('The "path" argument must be of type string or an instance of Buffer or URL');
};
class Stats {
  constructor(raw) {
    this._kind = raw[0];
    [this.size, this.mtimeMs, this.atimeMs, this.ctimeMs, this.mode, this.ino, this.nlink, this.uid, this.gid] = raw.slice(1);
    this.birthtimeMs = this.ctimeMs;
    this.mtime = new Date(this.mtimeMs);
    this.atime = new Date(this.atimeMs);
    this.ctime = new Date(this.ctimeMs);
    this.birthtime = new Date(this.birthtimeMs);
  }
  isFile() { return this._kind === "file"; }
  isDirectory() { return this._kind === "directory"; }
  isSymbolicLink() { return this._kind === "symlink"; }
}
class Dirent {
  constructor(name, kind) { this.name = name; this._kind = kind; }
  isFile() { return this._kind === "file"; }
  isDirectory() { return this._kind === "directory"; }
  isSymbolicLink() { return this._kind === "symlink"; }
}
const encodingOf = (options) => (typeof options === "string" ? options : options && options.encoding) || null;
const fsSync = {
  readFileSync(p, options) {
    const bytes = toBuffer(node.readFile(pathArg(p)));
    const encoding = encodingOf(options);
    return encoding ? bytes.toString(encoding) : bytes;
  },
  writeFileSync(p, data, options) {
    const { Buffer } = builtin("buffer");
    const bytes = typeof data === "string" ? Buffer.from(data, encodingOf(options) || "utf8") : data;
    node.writeFile(pathArg(p), bytes, Boolean(options && options.flag === "a"));
  },
  appendFileSync(p, data, options) {
    const { Buffer } = builtin("buffer");
    node.writeFile(pathArg(p), typeof data === "string" ? Buffer.from(data, encodingOf(options) || "utf8") : data, true);
  },
  statSync(p, options) {
    try { return new Stats(node.stat(pathArg(p), true)); } catch (e) {
      if (options && options.throwIfNoEntry === false && e.code === "ENOENT") return undefined;
      throw e;
    }
  },
  lstatSync: (p) => new Stats(node.stat(pathArg(p), false)),
  existsSync(p) {
    try { node.stat(pathArg(p), true); return true; } catch (e) {
      if (e && e.name === "PermissionDenied") throw e;
      return false;
    }
  },
  readdirSync(p, options) {
    const entries = node.readdir(pathArg(p));
    return options && options.withFileTypes ? entries.map(([n, k]) => new Dirent(n, k)) : entries.map(([n]) => n);
  },
  mkdirSync(p, options) {
    const recursive = Boolean(options && typeof options === "object" && options.recursive);
    const target = builtin("path").resolve(pathArg(p));
    const existed = recursive && fsSync.existsSync(target);
    node.mkdir(target, recursive);
    return recursive && !existed ? target : undefined;
  },
};
const promised = (fn) => (...args) => new Promise((resolve) => resolve(fn(...args)));
makers["fs/promises"] = () => ({
  readFile: promised(fsSync.readFileSync),
  writeFile: promised(fsSync.writeFileSync),
  appendFile: promised(fsSync.appendFileSync),
  stat: promised(fsSync.statSync),
  lstat: promised(fsSync.lstatSync),
  readdir: promised(fsSync.readdirSync),
  mkdir: promised(fsSync.mkdirSync),
  access: promised((p) => { fsSync.statSync(p); }),
});
makers["fs"] = () => {
  const withCallback = (fn) => (...args) => {
    const callback = args.pop();
    if (typeof callback !== "function") throw new TypeError('The "cb" argument must be of type function');
    let value;
    try { value = fn(...args); } catch (e) { queueMicrotask(() => callback(e)); return; }
    queueMicrotask(() => callback(null, value));
  };
  const fs = { ...fsSync, promises: builtin("fs/promises"), Stats, Dirent, constants: { F_OK: 0, R_OK: 4, W_OK: 2, X_OK: 1 } };
  for (const name of ["readFile", "writeFile", "appendFile", "stat", "lstat", "readdir", "mkdir"]) fs[name] = withCallback(fsSync[`${name}Sync`]);
  fs.exists = (p, callback) => queueMicrotask(() => callback(fsSync.existsSync(p)));
  return fs;
};

// --- module: the CommonJS loader ------------------------------------------------
const moduleCache = Object.create(null);
const wrapperParams = ["exports", "require", "module", "__filename", "__dirname", "process", "Buffer", "global"];
const codedError = (message, code) => { const e = new Error(message); e.code = code; return e; };
const statKind = (p) => {
  try { return node.stat(p, true)[0]; } catch (e) {
    if (e && e.name === "PermissionDenied") throw e;
    return null;
  }
};
// The "type" of the nearest package.json above a file.
const packageType = (file) => {
  const path = builtin("path");
  for (let dir = path.dirname(file); ; dir = path.dirname(dir)) {
    const manifest = path.join(dir, "package.json");
    if (statKind(manifest) === "file") {
      try { return JSON.parse(fsSync.readFileSync(manifest, "utf8")).type ?? "commonjs"; } catch { return "commonjs"; }
    }
    if (dir === "/") return "commonjs";
  }
};
const tryFile = (p) => (statKind(p) === "file" ? p : null);
const tryExtensions = (p) => {
  for (const ext of [".js", ".json", ".cjs", ".node"]) {
    const found = tryFile(p + ext);
    if (found) return found;
  }
  return null;
};
const tryDirectory = (dir) => {
  if (statKind(dir) !== "directory") return null;
  const path = builtin("path");
  const manifest = path.join(dir, "package.json");
  if (statKind(manifest) === "file") {
    let main;
    try { main = JSON.parse(fsSync.readFileSync(manifest, "utf8")).main; } catch (e) {
      throw codedError(`Invalid package config ${manifest}: ${e.message}`, "ERR_INVALID_PACKAGE_CONFIG");
    }
    if (typeof main === "string" && main !== "") {
      const target = path.resolve(dir, main);
      const found = tryFile(target) ?? tryExtensions(target) ?? tryExtensions(path.join(target, "index"));
      if (found) return found;
    }
  }
  return tryExtensions(path.join(dir, "index"));
};
const resolveFilename = (specifier, fromDir, fromFile) => {
  const path = builtin("path");
  const relative = specifier === "." || specifier === ".." || specifier.startsWith("./") || specifier.startsWith("../") || specifier.startsWith("/");
  if (!relative && fromFile) {
    // A package name inside an installed npm package: its dependency.
    const found = node.resolveBare(specifier, fromFile);
    if (found !== undefined) return found;
  }
  if (relative) {
    const base = path.resolve(fromDir, specifier);
    const found = (specifier.endsWith("/") ? null : tryFile(base) ?? tryExtensions(base)) ?? tryDirectory(base);
    if (found) return found;
  }
  const why = relative ? "" : " (korvel's scripts load no node_modules folders)";
  throw codedError(`Cannot find module '${specifier}' from '${fromDir}'${why}`, "MODULE_NOT_FOUND");
};
// Node's built-ins that scripts here do not get: required by their bare
// name, they are refused as built-ins, not looked for as files.
const elsewhere = new Set(node.unprovided);
const builtinName = (specifier) => {
  if (specifier.startsWith("node:")) return specifier.slice(5);
  return builtinSet.has(specifier) || elsewhere.has(specifier) ? specifier : null;
};
class Module {
  constructor(id, parent) {
    this.id = id;
    this.filename = id;
    this.path = builtin("path").dirname(id);
    this.exports = {};
    this.loaded = false;
    this.children = [];
    this.parent = parent;
    this.paths = [];
  }
  require(specifier) { return requireFrom(String(specifier), this); }
}
const fileUrl = (file) => builtin("url").pathToFileURL(file).href;
const esmRefusal = (file) => codedError(`require() of ES module ${file} is not supported: load it with import() instead`, "ERR_REQUIRE_ESM");
const loadInto = (mod) => {
  const file = mod.filename;
  const ext = builtin("path").extname(file);
  if (ext === ".node") throw codedError(`Cannot load native addon ${file}: native addons are not supported`, "ERR_DLOPEN_FAILED");
  if (ext === ".mjs" || ext === ".mts" || (ext === ".js" && packageType(file) === "module")) throw esmRefusal(file);
  let text = fsSync.readFileSync(file, "utf8");
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  if (ext === ".json") {
    try { mod.exports = JSON.parse(text); } catch (e) { e.message = `${file}: ${e.message}`; throw e; }
    return;
  }
  if (text.startsWith("#!")) text = "//" + text.slice(2);
  let wrapper;
  try { wrapper = node.compileFunction(text, fileUrl(file), wrapperParams); } catch (e) {
    if (e instanceof SyntaxError && /import statement|Unexpected token 'export'|import\.meta|await is only valid/.test(e.message)) throw esmRefusal(file);
    throw e;
  }
  const path = builtin("path");
  wrapper.call(mod.exports, mod.exports, makeRequire(mod), mod, file, path.dirname(file), builtin("process"),
               builtin("buffer").Buffer, globalThis);
};
const requireFrom = (specifier, parent) => {
  if (typeof specifier !== "string" || specifier === "") throw new TypeError("The \"id\" argument must be a non-empty string");
  const name = builtinName(specifier);
  if (name !== null) return builtin(name);
  const fromDir = parent ? builtin("path").dirname(parent.filename) : node.cwd();
  const file = resolveFilename(specifier, fromDir, parent && parent.filename);
  const cached = moduleCache[file];
  if (cached) return cached.exports;
  const mod = new Module(file, parent);
  moduleCache[file] = mod;
  if (parent) parent.children.push(mod);
  try { loadInto(mod); } catch (e) { delete moduleCache[file]; throw e; }
  mod.loaded = true;
  return mod.exports;
};
const makeRequire = (mod) => {
  const require = (specifier) => requireFrom(specifier, mod);
  require.resolve = (specifier) => {
    const name = builtinName(String(specifier));
    return name !== null ? specifier : resolveFilename(String(specifier), builtin("path").dirname(mod.filename), mod.filename);
  };
  require.cache = moduleCache;
  require.main = undefined;
  return require;
};
makers["module"] = () => {
  const createRequire = (from) => {
    const file = typeof from === "string" && from.startsWith("file:") ? builtin("url").fileURLToPath(from)
               : from instanceof URLCtor ? builtin("url").fileURLToPath(from) : String(from);
    if (!file.startsWith("/")) throw new TypeError(`createRequire needs a file URL or an absolute path, not ${from}`);
    const mod = new Module(file, undefined);
    return makeRequire(mod);
  };
  return { createRequire, builtinModules: [...node.builtins], Module, isBuiltin: (s) => builtinName(String(s)) !== null && builtinSet.has(builtinName(String(s))) };
};

return { builtin };
})
)JS";

}  // namespace korvel::script::js_runtime
