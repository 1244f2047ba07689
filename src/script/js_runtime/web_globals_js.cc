// The script half of the web globals: everything that needs no native help
// beyond the `core` object the runtime passes in (see web_globals.cc).

#include "script/js_runtime/web_globals_js.h"

namespace korvel::script::js_runtime {

const std::string_view kWebGlobalsSource = R"JS((function (core) {
"use strict";
const define = (name, value) => Object.defineProperty(globalThis, name, {
  value, writable: true, enumerable: false, configurable: true,
});

// --- DOMException ---------------------------------------------------------
const domCodes = {
  IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4, InvalidCharacterError: 5,
  NoModificationAllowedError: 7, NotFoundError: 8, NotSupportedError: 9, InvalidStateError: 11,
  SyntaxError: 12, InvalidModificationError: 13, NamespaceError: 14, InvalidAccessError: 15,
  TypeMismatchError: 17, SecurityError: 18, NetworkError: 19, AbortError: 20, URLMismatchError: 21,
  QuotaExceededError: 22, TimeoutError: 23, InvalidNodeTypeError: 24, DataCloneError: 25,
};
class DOMException extends Error {
  #name; #code;
  constructor(message = "", name = "Error") {
    super(String(message));
    this.#name = String(name);
    this.#code = domCodes[this.#name] ?? 0;
  }
  get name() { return this.#name; }
  get code() { return this.#code; }
}
// The legacy code constants, 1 to 25, on the constructor and its prototype.
["INDEX_SIZE_ERR", "DOMSTRING_SIZE_ERR", "HIERARCHY_REQUEST_ERR", "WRONG_DOCUMENT_ERR", "INVALID_CHARACTER_ERR",
 "NO_DATA_ALLOWED_ERR", "NO_MODIFICATION_ALLOWED_ERR", "NOT_FOUND_ERR", "NOT_SUPPORTED_ERR", "INUSE_ATTRIBUTE_ERR",
 "INVALID_STATE_ERR", "SYNTAX_ERR", "INVALID_MODIFICATION_ERR", "NAMESPACE_ERR", "INVALID_ACCESS_ERR",
 "VALIDATION_ERR", "TYPE_MISMATCH_ERR", "SECURITY_ERR", "NETWORK_ERR", "ABORT_ERR", "URL_MISMATCH_ERR",
 "QUOTA_EXCEEDED_ERR", "TIMEOUT_ERR", "INVALID_NODE_TYPE_ERR", "DATA_CLONE_ERR"].forEach((name, n) => {
  for (const on of [DOMException, DOMException.prototype]) Object.defineProperty(on, name, { value: n + 1, enumerable: true });
});
define("DOMException", DOMException);

// --- error stacks -----------------------------------------------------------
// V8's own layout of a call site, with the position mapped back to the line
// and column of the module's source when it was transpiled (TypeScript).
const siteText = (site) => {
  if (site.isPromiseAll()) return `Promise.all (index ${site.getPromiseIndex()})`;
  let location = "native";
  if (!site.isNative()) {
    let file = site.getScriptNameOrSourceURL();
    if (!file && site.isEval()) file = site.getEvalOrigin();
    let line = site.getLineNumber();
    let column = site.getColumnNumber();
    const mapped = file && line !== null ? core.mapPosition(file, line, column ?? 0) : undefined;
    if (mapped) [line, column] = mapped;
    location = (file || "<anonymous>") + (line !== null ? `:${line}${column !== null ? `:${column}` : ""}` : "");
  }
  let fn = site.getFunctionName();
  // A dotted name is one V8 inferred for a function without a name of its
  // own, and for a callback handed to a call it takes it from the call's
  // later arguments: the arrow in createAlias(p, () => ..., { name: "x" })
  // would be "createAlias.name". A plain call of such a function is shown
  // as the anonymous function it is.
  if (fn && fn.includes(".") && site.isToplevel()) fn = null;
  let name = fn ?? "";
  if (site.isConstructor()) {
    name = `new ${fn || "<anonymous>"}`;
  } else if (!site.isToplevel()) {
    const type = site.getTypeName();
    const method = site.getMethodName();
    if (fn) {
      name = (type && !fn.startsWith(`${type}.`) ? `${type}.` : "") + fn;
      if (method && method !== fn && !fn.endsWith(`.${method}`)) name += ` [as ${method}]`;
    } else {
      name = `${type}.${method || "<anonymous>"}`;
    }
  }
  const text = name ? `${name} (${location})` : location;
  return site.isAsync() ? `async ${text}` : text;
};
// The guards laid over JSON.parse, String.prototype.split and the like pass
// their arguments on and nothing else: a frame of theirs would only stand
// between the builtin's own frame and its caller's.
const guardFiles = new Set(["ext:core/long_text_guards.js", "ext:core/long_array_guards.js"]);
const shownSite = (site) => !guardFiles.has(site.getScriptNameOrSourceURL());
core.formatStack = (error, sites) => {
  if (typeof Error.prepareStackTrace === "function") return Error.prepareStackTrace(error, sites);
  let head;
  try { head = Error.prototype.toString.call(error); } catch { head = "Error"; }
  try {
    return head + sites.filter(shownSite).map((site) => `\n    at ${siteText(site)}`).join("");
  } catch {
    return head;
  }
};

// --- console --------------------------------------------------------------
const inspect = (value, depth = 0, seen = new Set()) => {
  switch (typeof value) {
    case "string": return depth === 0 ? value : JSON.stringify(value);
    case "function": return `[Function: ${value.name || "(anonymous)"}]`;
    case "symbol": return value.toString();
    case "bigint": return `${value}n`;
    case "undefined": return "undefined";
    case "object": break;
    default: return String(value);
  }
  if (value === null) return "null";
  if (value instanceof Error) return value.stack || `${value.name}: ${value.message}`;
  if (seen.has(value)) return "[Circular]";
  if (depth > 3) return Array.isArray(value) ? "[Array]" : "[Object]";
  seen.add(value);
  try {
    if (Array.isArray(value)) return `[ ${value.map((v) => inspect(v, depth + 1, seen)).join(", ")} ]`;
    if (value instanceof Map) {
      return `Map(${value.size}) { ${[...value].map(([k, v]) => `${inspect(k, depth + 1, seen)} => ${inspect(v, depth + 1, seen)}`).join(", ")} }`;
    }
    if (value instanceof Set) return `Set(${value.size}) { ${[...value].map((v) => inspect(v, depth + 1, seen)).join(", ")} }`;
    const keys = Object.keys(value);
    const body = keys.map((k) => `${/^[A-Za-z_$][\w$]*$/.test(k) ? k : JSON.stringify(k)}: ${inspect(value[k], depth + 1, seen)}`);
    const ctor = value.constructor && value.constructor !== Object ? `${value.constructor.name} ` : "";
    return body.length === 0 ? `${ctor}{}` : `${ctor}{ ${body.join(", ")} }`;
  } finally {
    seen.delete(value);
  }
};
const format = (args) => {
  if (args.length === 0) return "";
  let out = "";
  let rest = args;
  if (typeof args[0] === "string" && args[0].includes("%")) {
    let i = 1;
    out = args[0].replace(/%([sdifoOjc%])/g, (m, c) => {
      if (c === "%") return "%";
      if (i >= args.length) return m;
      const a = args[i++];
      switch (c) {
        case "s": return typeof a === "string" ? a : inspect(a, 1);
        case "d": case "i": return String(parseInt(a, 10));
        case "f": return String(Number(a));
        case "j": try { return JSON.stringify(a); } catch { return "[Circular]"; }
        case "c": return "";
        default: return inspect(a, 1);
      }
    });
    rest = args.slice(i);
    return [out, ...rest.map((a) => inspect(a))].join(" ");
  }
  return rest.map((a) => inspect(a)).join(" ");
};
const counts = new Map();
const timersByLabel = new Map();
let groupIndent = "";
const emit = (level, args) => core.print(level, groupIndent + format(args));
const console = {
  log: (...a) => emit(2, a), info: (...a) => emit(2, a), debug: (...a) => emit(1, a),
  trace: (...a) => emit(1, [...a, new Error("Trace").stack.split("\n").slice(1).join("\n")]),
  warn: (...a) => emit(3, a), error: (...a) => emit(4, a), dir: (v) => emit(2, [inspect(v, 1)]),
  assert: (cond, ...a) => { if (!cond) emit(4, ["Assertion failed", ...a]); },
  count: (label = "default") => { const n = (counts.get(label) ?? 0) + 1; counts.set(label, n); emit(2, [`${label}: ${n}`]); },
  countReset: (label = "default") => counts.delete(label),
  time: (label = "default") => timersByLabel.set(label, core.now()),
  timeEnd: (label = "default") => {
    const start = timersByLabel.get(label);
    if (start === undefined) return;
    timersByLabel.delete(label);
    emit(2, [`${label}: ${(core.now() - start).toFixed(3)}ms`]);
  },
  timeLog: (label = "default", ...a) => {
    const start = timersByLabel.get(label);
    if (start !== undefined) emit(2, [`${label}: ${(core.now() - start).toFixed(3)}ms`, ...a]);
  },
  group: (...a) => { if (a.length) emit(2, a); groupIndent += "  "; },
  groupEnd: () => { groupIndent = groupIndent.slice(2); },
  table: (v) => emit(2, [inspect(v, 1)]),
};
console.groupCollapsed = console.group;
// V8's own console reports to an attached debugger and does nothing without
// one; ours writes the log. Each call goes to both.
const v8Console = globalThis.console;
for (const [name, ours] of Object.entries(console)) {
  const native = v8Console?.[name];
  if (typeof native === "function") console[name] = (...a) => { native.apply(v8Console, a); return ours(...a); };
}
define("console", console);

// --- timers and microtasks --------------------------------------------------
const checkCallback = (cb, what) => {
  if (typeof cb !== "function") throw new TypeError(`${what}: the callback must be a function`);
};
define("setTimeout", (cb, delay = 0, ...args) => { checkCallback(cb, "setTimeout"); return core.setTimer(cb, Number(delay), false, args); });
define("setInterval", (cb, delay = 0, ...args) => { checkCallback(cb, "setInterval"); return core.setTimer(cb, Number(delay), true, args); });
define("clearTimeout", (id) => { if (typeof id === "number") core.clearTimer(id); });
define("clearInterval", (id) => { if (typeof id === "number") core.clearTimer(id); });
define("queueMicrotask", (cb) => {
  checkCallback(cb, "queueMicrotask");
  core.enqueueMicrotask(() => { try { cb(); } catch (e) { core.reportUncaught(e); } });
});
define("reportError", (e) => core.reportUncaught(e));
// Node's names, which its packages and its type declarations expect.
define("setImmediate", (cb, ...args) => { checkCallback(cb, "setImmediate"); return core.setTimer(cb, 0, false, args); });
define("clearImmediate", (id) => { if (typeof id === "number") core.clearTimer(id); });
define("global", globalThis);
// process and Buffer are made on first use: most scripts never touch them.
for (const [name, make] of [["process", () => core.nodeBuiltin("process")],
                            ["Buffer", () => core.nodeBuiltin("buffer").Buffer]]) {
  Object.defineProperty(globalThis, name, {
    get() { const value = make(); define(name, value); return value; },
    set(value) { define(name, value); },
    enumerable: false, configurable: true,
  });
}

// --- performance ------------------------------------------------------------
const timeOrigin = core.timeOrigin;
define("performance", Object.freeze({
  now: () => core.now(),
  timeOrigin,
  toJSON: () => ({ timeOrigin }),
}));

// --- base64 -------------------------------------------------------------------
const b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const b64Index = new Map([...b64].map((c, i) => [c, i]));
define("btoa", (data) => {
  const s = String(data);
  let out = "";
  for (let i = 0; i < s.length; i += 3) {
    const codes = [s.charCodeAt(i), s.charCodeAt(i + 1), s.charCodeAt(i + 2)];
    for (let j = 0; j < 3 && i + j < s.length; j++) {
      if (codes[j] > 255) throw new DOMException("The string to be encoded contains characters outside of the Latin1 range.", "InvalidCharacterError");
    }
    const n = (codes[0] << 16) | ((codes[1] || 0) << 8) | (codes[2] || 0);
    out += b64[(n >> 18) & 63] + b64[(n >> 12) & 63];
    out += i + 1 < s.length ? b64[(n >> 6) & 63] : "=";
    out += i + 2 < s.length ? b64[n & 63] : "=";
  }
  return out;
});
define("atob", (data) => {
  let s = String(data).replace(/[\t\n\f\r ]/g, "");
  if (s.length % 4 === 0) s = s.replace(/==?$/, "");
  if (s.length % 4 === 1 || /[^A-Za-z0-9+/]/.test(s)) {
    throw new DOMException("The string to be decoded is not correctly encoded.", "InvalidCharacterError");
  }
  let out = "";
  let bits = 0, value = 0;
  for (const c of s) {
    value = (value << 6) | b64Index.get(c);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += String.fromCharCode((value >> bits) & 255);
    }
  }
  return out;
});

// --- TextEncoder / TextDecoder --------------------------------------------------
class TextEncoder {
  get encoding() { return "utf-8"; }
  encode(input = "") { return core.encodeUtf8(String(input)); }
  encodeInto(source, destination) {
    if (!(destination instanceof Uint8Array)) throw new TypeError("encodeInto: the destination must be a Uint8Array");
    const s = String(source);
    let read = 0, written = 0;
    for (const ch of s) {
      const bytes = core.encodeUtf8(ch);
      if (written + bytes.length > destination.length) break;
      destination.set(bytes, written);
      written += bytes.length;
      read += ch.length;
    }
    return { read, written };
  }
}
const utf8Labels = new Set(["unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"]);
class TextDecoder {
  #fatal; #ignoreBOM;
  constructor(label = "utf-8", options = {}) {
    if (!utf8Labels.has(String(label).trim().toLowerCase())) {
      throw new RangeError(`The encoding label provided ('${label}') is invalid or not supported.`);
    }
    this.#fatal = Boolean(options?.fatal);
    this.#ignoreBOM = Boolean(options?.ignoreBOM);
  }
  get encoding() { return "utf-8"; }
  get fatal() { return this.#fatal; }
  get ignoreBOM() { return this.#ignoreBOM; }
  decode(input = new Uint8Array(0)) {
    let view;
    if (input instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && input instanceof SharedArrayBuffer)) {
      view = new Uint8Array(input);
    } else if (ArrayBuffer.isView(input)) {
      view = new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    } else {
      throw new TypeError("decode: the input must be an ArrayBuffer or a view of one");
    }
    return core.decodeUtf8(view, this.#fatal, this.#ignoreBOM);
  }
}
define("TextEncoder", TextEncoder);
define("TextDecoder", TextDecoder);

// --- Blob and crypto ------------------------------------------------------------
const blobBytes = new WeakMap();
const utf8 = new TextEncoder();
const partBytes = (part, native) => {
  if (part instanceof Blob) return blobBytes.get(part);
  if (part instanceof ArrayBuffer) return new Uint8Array(part.slice(0));
  if (ArrayBuffer.isView(part)) return new Uint8Array(part.buffer.slice(part.byteOffset, part.byteOffset + part.byteLength));
  const text = String(part);
  return utf8.encode(native ? text.replace(/\r\n?/g, "\n") : text);
};
// A media type is kept only when it is printable ASCII, in lower case.
const mediaType = (type) => {
  const t = type === undefined ? "" : String(type);
  return /^[\x20-\x7E]*$/.test(t) ? t.toLowerCase() : "";
};
class Blob {
  #type;
  constructor(parts = [], options = undefined) {
    if (parts === null || typeof parts !== "object" || typeof parts[Symbol.iterator] !== "function") {
      throw new TypeError("Blob: the parts must be an iterable (an array of strings, buffers or blobs)");
    }
    const native = options?.endings === "native";
    const chunks = [];
    let size = 0;
    for (const part of parts) {
      const bytes = partBytes(part, native);
      chunks.push(bytes);
      size += bytes.length;
    }
    const all = new Uint8Array(size);
    let at = 0;
    for (const bytes of chunks) { all.set(bytes, at); at += bytes.length; }
    blobBytes.set(this, all);
    this.#type = mediaType(options?.type);
  }
  get size() { return blobBytes.get(this).length; }
  get type() { return this.#type; }
  slice(start = 0, end = undefined, contentType = "") {
    const bytes = blobBytes.get(this);
    const out = new Blob([], { type: contentType });
    blobBytes.set(out, bytes.slice(start, end === undefined ? bytes.length : end));
    return out;
  }
  async text() { return new TextDecoder().decode(blobBytes.get(this)); }
  async arrayBuffer() { return blobBytes.get(this).slice().buffer; }
  async bytes() { return blobBytes.get(this).slice(); }
  get [Symbol.toStringTag]() { return "Blob"; }
}
define("Blob", Blob);

const integerArrays = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
                       BigInt64Array, BigUint64Array];
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
define("crypto", Object.freeze({
  getRandomValues(array) {
    if (!integerArrays.some((kind) => array instanceof kind)) {
      throw new DOMException("getRandomValues: the argument must be an integer typed array", "TypeMismatchError");
    }
    if (array.byteLength > 65536) {
      throw new DOMException(`getRandomValues: ${array.byteLength} bytes asked for, at most 65536 at a time`, "QuotaExceededError");
    }
    core.fillRandom(array);
    return array;
  },
  randomUUID() {
    const bytes = new Uint8Array(16);
    core.fillRandom(bytes);
    bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC's variant
    const h = hex(bytes);
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  },
}));

// --- structuredClone ------------------------------------------------------------
define("structuredClone", (value) => {
  try {
    return core.structuredClone(value);
  } catch (e) {
    if (e instanceof Error && / could not be cloned\.$/.test(e.message)) throw new DOMException(e.message, "DataCloneError");
    throw e;
  }
});

// --- Event, EventTarget, AbortController ------------------------------------------
const stopImmediate = Symbol("stopImmediate");
class Event {
  #type; #bubbles; #cancelable; #defaultPrevented = false; #target = null; #currentTarget = null;
  #timeStamp = core.now();
  constructor(type, init = {}) {
    if (arguments.length === 0) throw new TypeError("Event: the type is required");
    this.#type = String(type);
    this.#bubbles = Boolean(init?.bubbles);
    this.#cancelable = Boolean(init?.cancelable);
    this[stopImmediate] = false;
  }
  get type() { return this.#type; }
  get bubbles() { return this.#bubbles; }
  get cancelable() { return this.#cancelable; }
  get defaultPrevented() { return this.#defaultPrevented; }
  get target() { return this.#target; }
  get currentTarget() { return this.#currentTarget; }
  get srcElement() { return this.#target; }
  get timeStamp() { return this.#timeStamp; }
  get isTrusted() { return false; }
  get eventPhase() { return this.#currentTarget ? 2 : 0; }
  preventDefault() { if (this.#cancelable) this.#defaultPrevented = true; }
  stopPropagation() {}
  stopImmediatePropagation() { this[stopImmediate] = true; }
  composedPath() { return this.#currentTarget ? [this.#currentTarget] : []; }
  static _setTargets(event, target, current) { event.#target = target; event.#currentTarget = current; }
}
const setTargets = Event._setTargets;
delete Event._setTargets;
class CustomEvent extends Event {
  #detail;
  constructor(type, init = {}) { super(type, init); this.#detail = init?.detail ?? null; }
  get detail() { return this.#detail; }
}
class EventTarget {
  #listeners = new Map();
  addEventListener(type, listener, options) {
    if (listener == null) return;
    const capture = typeof options === "boolean" ? options : Boolean(options?.capture);
    const once = typeof options === "object" && Boolean(options?.once);
    const signal = typeof options === "object" ? options?.signal : undefined;
    if (signal?.aborted) return;
    type = String(type);
    const list = this.#listeners.get(type) ?? [];
    if (list.some((l) => l.listener === listener && l.capture === capture)) return;
    const entry = { listener, capture, once, removed: false };
    list.push(entry);
    this.#listeners.set(type, list);
    signal?.addEventListener("abort", () => this.removeEventListener(type, listener, { capture }));
  }
  removeEventListener(type, listener, options) {
    const capture = typeof options === "boolean" ? options : Boolean(options?.capture);
    const list = this.#listeners.get(String(type));
    if (!list) return;
    const i = list.findIndex((l) => l.listener === listener && l.capture === capture);
    if (i >= 0) { list[i].removed = true; list.splice(i, 1); }
  }
  dispatchEvent(event) {
    if (!(event instanceof Event)) throw new TypeError("dispatchEvent: the argument must be an Event");
    setTargets(event, this, this);
    const list = [...(this.#listeners.get(event.type) ?? [])];
    for (const entry of list) {
      if (entry.removed) continue;
      if (entry.once) this.removeEventListener(event.type, entry.listener, { capture: entry.capture });
      try {
        if (typeof entry.listener === "function") entry.listener.call(this, event);
        else if (typeof entry.listener?.handleEvent === "function") entry.listener.handleEvent(event);
      } catch (e) {
        core.reportUncaught(e);
      }
      if (event[stopImmediate]) break;
    }
    setTargets(event, this, null);
    return !event.defaultPrevented;
  }
}
const abortSignalToken = Symbol("AbortSignal");
class AbortSignal extends EventTarget {
  #aborted = false; #reason = undefined;
  onabort = null;
  constructor(token) {
    if (token !== abortSignalToken) throw new TypeError("Illegal constructor");
    super();
  }
  get aborted() { return this.#aborted; }
  get reason() { return this.#reason; }
  throwIfAborted() { if (this.#aborted) throw this.#reason; }
  static _abort(signal, reason) {
    if (signal.#aborted) return;
    signal.#aborted = true;
    signal.#reason = reason === undefined ? new DOMException("This operation was aborted", "AbortError") : reason;
    const event = new Event("abort");
    if (typeof signal.onabort === "function") {
      try { signal.onabort.call(signal, event); } catch (e) { core.reportUncaught(e); }
    }
    signal.dispatchEvent(event);
  }
  static abort(reason) {
    const signal = new AbortSignal(abortSignalToken);
    AbortSignal._abort(signal, reason);
    return signal;
  }
  static timeout(ms) {
    const signal = new AbortSignal(abortSignalToken);
    setTimeout(() => AbortSignal._abort(signal, new DOMException("The operation timed out.", "TimeoutError")), Number(ms));
    return signal;
  }
  static any(signals) {
    const signal = new AbortSignal(abortSignalToken);
    for (const s of signals) {
      if (s.aborted) { AbortSignal._abort(signal, s.reason); return signal; }
    }
    for (const s of signals) s.addEventListener("abort", () => AbortSignal._abort(signal, s.reason), { once: true });
    return signal;
  }
}
const abortSignal = AbortSignal._abort;
class AbortController {
  #signal = new AbortSignal(abortSignalToken);
  get signal() { return this.#signal; }
  abort(reason) { abortSignal(this.#signal, reason); }
}
define("Event", Event);
define("CustomEvent", CustomEvent);
define("EventTarget", EventTarget);
define("AbortSignal", AbortSignal);
define("AbortController", AbortController);

// --- URL and URLSearchParams --------------------------------------------------------
const formEncode = (s) => encodeURIComponent(s).replace(/%20/g, "+").replace(/[!'()~]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
const formDecode = (s) => {
  const bytes = s.replace(/\+/g, " ");
  try { return decodeURIComponent(bytes); } catch { return bytes.replace(/%([0-9A-Fa-f]{2})/g, (m, h) => { try { return decodeURIComponent(m); } catch { return m; } }); }
};
const urlOf = Symbol("url");
class URLSearchParams {
  #list = [];
  [urlOf] = null;
  constructor(init = "") {
    if (typeof init === "object" && init !== null) {
      if (typeof init[Symbol.iterator] === "function") {
        for (const pair of init) {
          const p = [...pair];
          if (p.length !== 2) throw new TypeError("URLSearchParams: each pair must have exactly two items");
          this.#list.push([String(p[0]), String(p[1])]);
        }
      } else {
        for (const key of Object.keys(init)) this.#list.push([key, String(init[key])]);
      }
    } else {
      this._parse(String(init));
    }
  }
  _parse(text) {
    this.#list = [];
    if (text.startsWith("?")) text = text.slice(1);
    for (const part of text.split("&")) {
      if (part === "") continue;
      const eq = part.indexOf("=");
      const name = eq < 0 ? part : part.slice(0, eq);
      const value = eq < 0 ? "" : part.slice(eq + 1);
      this.#list.push([formDecode(name), formDecode(value)]);
    }
  }
  #update() {
    const url = this[urlOf];
    if (url) url._setQuery(this.toString());
  }
  get size() { return this.#list.length; }
  append(name, value) { this.#list.push([String(name), String(value)]); this.#update(); }
  delete(name, value) {
    name = String(name);
    this.#list = this.#list.filter(([n, v]) => n !== name || (value !== undefined && v !== String(value)));
    this.#update();
  }
  get(name) { name = String(name); const e = this.#list.find(([n]) => n === name); return e ? e[1] : null; }
  getAll(name) { name = String(name); return this.#list.filter(([n]) => n === name).map(([, v]) => v); }
  has(name, value) { name = String(name); return this.#list.some(([n, v]) => n === name && (value === undefined || v === String(value))); }
  set(name, value) {
    name = String(name); value = String(value);
    const i = this.#list.findIndex(([n]) => n === name);
    if (i < 0) this.#list.push([name, value]);
    else { this.#list[i][1] = value; this.#list = this.#list.filter(([n], j) => n !== name || j === i); }
    this.#update();
  }
  sort() {
    this.#list = this.#list.map((e, i) => [e, i]).sort((a, b) => (a[0][0] < b[0][0] ? -1 : a[0][0] > b[0][0] ? 1 : a[1] - b[1])).map(([e]) => e);
    this.#update();
  }
  forEach(cb, thisArg) { for (const [n, v] of this.#list) cb.call(thisArg, v, n, this); }
  *entries() { for (const [n, v] of this.#list) yield [n, v]; }
  *keys() { for (const [n] of this.#list) yield n; }
  *values() { for (const [, v] of this.#list) yield v; }
  [Symbol.iterator]() { return this.entries(); }
  toString() { return this.#list.map(([n, v]) => `${formEncode(n)}=${formEncode(v)}`).join("&"); }
}
const special = new Set(["http:", "https:", "ws:", "wss:", "ftp:", "file:"]);
class URL {
  #parts; #params;
  constructor(url, base) {
    const parts = core.parseUrl(String(url), base === undefined ? undefined : String(base));
    if (parts === undefined) throw new TypeError(`Invalid URL: '${url}'`);
    this.#parts = parts;
    this.#params = new URLSearchParams(parts[7]);
    this.#params[urlOf] = this;
  }
  static canParse(url, base) { return core.parseUrl(String(url), base === undefined ? undefined : String(base)) !== undefined; }
  #reparse(href) {
    const parts = core.parseUrl(href, undefined);
    if (parts === undefined) return;
    this.#parts = parts;
    this.#params._parse(parts[7]);
  }
  #compose(over) {
    const p = { protocol: this.protocol, username: this.username, password: this.password, host: this.host,
      pathname: this.pathname, search: this.search, hash: this.hash, ...over };
    const auth = p.username || p.password ? `${p.username}${p.password ? `:${p.password}` : ""}@` : "";
    const hasAuthority = this.#parts[0].startsWith(`${this.protocol}//`);
    const search = p.search && !p.search.startsWith("?") ? `?${p.search}` : p.search;
    const hash = p.hash && !p.hash.startsWith("#") ? `#${p.hash}` : p.hash;
    const path = hasAuthority && p.pathname && !p.pathname.startsWith("/") ? `/${p.pathname}` : p.pathname;
    return `${p.protocol}${hasAuthority ? `//${auth}${p.host}` : ""}${path}${search}${hash}`;
  }
  _setQuery(query) { this.#reparse(this.#compose({ search: query ? `?${query}` : "" })); }
  get href() { return this.#parts[0]; }
  set href(v) {
    const parts = core.parseUrl(String(v), undefined);
    if (parts === undefined) throw new TypeError(`Invalid URL: '${v}'`);
    this.#parts = parts;
    this.#params._parse(parts[7]);
  }
  get protocol() { return this.#parts[1]; }
  set protocol(v) { v = String(v).replace(/:.*$/, ""); this.#reparse(this.#compose({ protocol: `${v}:` })); }
  get username() { return this.#parts[2]; }
  set username(v) { this.#reparse(this.#compose({ username: encodeURIComponent(String(v)) })); }
  get password() { return this.#parts[3]; }
  set password(v) { this.#reparse(this.#compose({ password: encodeURIComponent(String(v)) })); }
  get hostname() { return this.#parts[4]; }
  set hostname(v) { this.#reparse(this.#compose({ host: this.port ? `${v}:${this.port}` : String(v) })); }
  get port() { return this.#parts[5]; }
  set port(v) { v = String(v); this.#reparse(this.#compose({ host: v ? `${this.hostname}:${v}` : this.hostname })); }
  get host() { return this.#parts[5] ? `${this.#parts[4]}:${this.#parts[5]}` : this.#parts[4]; }
  set host(v) { this.#reparse(this.#compose({ host: String(v) })); }
  get origin() {
    const p = this.protocol;
    if (p === "blob:") { try { return new URL(this.pathname).origin; } catch { return "null"; } }
    return special.has(p) && p !== "file:" ? `${p}//${this.host}` : "null";
  }
  get pathname() { return this.#parts[6]; }
  set pathname(v) { this.#reparse(this.#compose({ pathname: String(v) })); }
  get search() { return this.#parts[7]; }
  set search(v) { v = String(v); this.#reparse(this.#compose({ search: v === "" || v === "?" ? "" : v })); }
  get searchParams() { return this.#params; }
  get hash() { return this.#parts[8]; }
  set hash(v) { v = String(v); this.#reparse(this.#compose({ hash: v === "" || v === "#" ? "" : v })); }
  toString() { return this.href; }
  toJSON() { return this.href; }
}
define("URL", URL);
define("URLSearchParams", URLSearchParams);

// --- the platform namespace: files, environment, processes ------------------------------
class PermissionDenied extends Error {
  constructor(message) { super(message); this.name = "PermissionDenied"; }
}
class NotFound extends Error {
  constructor(message) { super(message); this.name = "NotFound"; }
}
class AlreadyExists extends Error {
  constructor(message) { super(message); this.name = "AlreadyExists"; }
}
const fileErrors = { PermissionDenied, NotFound, AlreadyExists };
const call = (fn) => {
  try { return fn(); } catch (e) {
    const own = e && Object.hasOwn(fileErrors, e.name) ? fileErrors[e.name] : undefined;
    if (own && !(e instanceof own)) throw new own(e.message);
    throw e;
  }
};
// The options a file call takes; one it does not honour is refused rather
// than dropped, so an append is never a silent overwrite.
const fileOptions = (verb, options, known) => {
  if (options === undefined || options === null) return {};
  if (typeof options !== "object") throw new TypeError(`Deno.${verb}: options must be an object`);
  for (const key of Object.keys(options)) {
    if (options[key] !== undefined && !known.includes(key)) {
      throw new TypeError(`Deno.${verb}: the option "${key}" is not supported (supported: ${known.join(", ")})`);
    }
  }
  const { signal, mode } = options;
  if (signal !== undefined) {
    if (!(signal instanceof AbortSignal)) throw new TypeError(`Deno.${verb}: signal must be an AbortSignal`);
    signal.throwIfAborted();
  }
  // A flag given as "yes" or 1 is a mistake to tell, not a truthy value to guess at.
  for (const flag of ["append", "create", "createNew"]) {
    if (known.includes(flag) && options[flag] !== undefined && typeof options[flag] !== "boolean") {
      throw new TypeError(`Deno.${verb}: the option "${flag}" must be true or false`);
    }
  }
  if (mode !== undefined && (!Number.isInteger(mode) || mode < 0 || mode > 0o7777)) {
    throw new TypeError(`Deno.${verb}: mode must be a file mode such as 0o644`);
  }
  return options;
};
const readOptions = ["signal"];
const writeOptions = ["append", "create", "createNew", "mode", "signal"];
const readText = (verb, path, options) => {
  fileOptions(verb, options, readOptions);
  return call(() => core.readTextFile(String(path)));
};
const writeText = (verb, path, data, options) => {
  const o = fileOptions(verb, options, writeOptions);
  call(() => core.writeTextFile(String(path), String(data), o.append === true, o.create !== false,
                                o.createNew === true, o.mode ?? -1));
};
const Deno = {
  errors: fileErrors,
  readTextFileSync: (path) => readText("readTextFileSync", path, undefined),
  readTextFile: async (path, options) => readText("readTextFile", path, options),
  writeTextFileSync: (path, data, options) => writeText("writeTextFileSync", path, data, options),
  writeTextFile: async (path, data, options) => writeText("writeTextFile", path, data, options),
  env: Object.freeze({
    get: (name) => call(() => core.envGet(String(name))),
    has: (name) => call(() => core.envGet(String(name))) !== undefined,
  }),
  Command: class Command {
    constructor(command) { call(() => core.refuse("run", String(command))); }
  },
  dlopen: (path) => call(() => core.refuse("ffi", String(path))),
};
define("Deno", Object.freeze(Deno));

// --- Headers, Request, Response, fetch ----------------------------------------------
const tokenPattern = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const headerName = (n) => {
  n = String(n);
  if (!tokenPattern.test(n)) throw new TypeError(`Invalid header name: '${n}'`);
  return n.toLowerCase();
};
const headerValue = (v) => {
  v = String(v).replace(/^[\t\n\r ]+|[\t\n\r ]+$/g, "");
  if (/[\0\r\n]/.test(v)) throw new TypeError(`Invalid header value: '${v}'`);
  return v;
};
class Headers {
  #list = [];
  constructor(init = undefined) {
    if (init == null) return;
    if (init instanceof Headers) {
      for (const [n, v] of init) this.append(n, v);
    } else if (typeof init[Symbol.iterator] === "function") {
      for (const pair of init) {
        const p = [...pair];
        if (p.length !== 2) throw new TypeError("Headers: each pair must have exactly two items");
        this.append(p[0], p[1]);
      }
    } else if (typeof init === "object") {
      for (const key of Object.keys(init)) this.append(key, init[key]);
    } else {
      throw new TypeError("Headers: the init must be an object or a list of pairs");
    }
  }
  append(name, value) { this.#list.push([headerName(name), headerValue(value)]); }
  delete(name) { name = headerName(name); this.#list = this.#list.filter(([n]) => n !== name); }
  get(name) {
    name = headerName(name);
    const values = this.#list.filter(([n]) => n === name).map(([, v]) => v);
    return values.length === 0 ? null : values.join(", ");
  }
  getSetCookie() { return this.#list.filter(([n]) => n === "set-cookie").map(([, v]) => v); }
  has(name) { name = headerName(name); return this.#list.some(([n]) => n === name); }
  set(name, value) {
    name = headerName(name); value = headerValue(value);
    const i = this.#list.findIndex(([n]) => n === name);
    if (i < 0) this.#list.push([name, value]);
    else { this.#list[i][1] = value; this.#list = this.#list.filter(([n], j) => n !== name || j === i); }
  }
  *entries() {
    for (const name of [...new Set(this.#list.map(([n]) => n))].sort()) {
      if (name === "set-cookie") for (const v of this.getSetCookie()) yield [name, v];
      else yield [name, this.get(name)];
    }
  }
  *keys() { for (const [n] of this.entries()) yield n; }
  *values() { for (const [, v] of this.entries()) yield v; }
  forEach(cb, thisArg) { for (const [n, v] of this.entries()) cb.call(thisArg, v, n, this); }
  [Symbol.iterator]() { return this.entries(); }
}
const toBytes = (body) => {
  if (body == null) return null;
  if (typeof body === "string") return core.encodeUtf8(body);
  if (body instanceof ArrayBuffer) return new Uint8Array(body.slice(0));
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength));
  if (body instanceof URLSearchParams) return core.encodeUtf8(body.toString());
  return core.encodeUtf8(String(body));
};
const contentTypeOf = (body) => {
  if (typeof body === "string") return "text/plain;charset=UTF-8";
  if (body instanceof URLSearchParams) return "application/x-www-form-urlencoded;charset=UTF-8";
  return null;
};
const bodyOf = Symbol("body");
class BodyHolder {
  [bodyOf] = null;
  #used = false;
  get bodyUsed() { return this.#used; }
  #take() {
    if (this.#used) return Promise.reject(new TypeError("Body is unusable: it was already read"));
    this.#used = true;
    return Promise.resolve(this[bodyOf] ?? new Uint8Array(0));
  }
  async bytes() { return new Uint8Array(await this.#take()); }
  async blob() { return new Blob([await this.#take()], { type: this.headers.get("content-type") ?? "" }); }
  async arrayBuffer() { const b = await this.#take(); return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength); }
  async text() { return core.decodeUtf8(await this.#take(), false, false); }
  async json() { return JSON.parse(await this.text()); }
}
class Request extends BodyHolder {
  #url; #method; #headers; #signal; #redirect;
  constructor(input, init = {}) {
    super();
    const from = input instanceof Request ? input : null;
    this.#url = from ? from.url : new URL(String(input)).href;
    const method = String(init.method ?? from?.method ?? "GET").toUpperCase();
    if (!tokenPattern.test(method)) throw new TypeError(`Invalid method: '${init.method}'`);
    this.#method = method;
    this.#headers = new Headers(init.headers ?? from?.headers);
    this.#signal = init.signal ?? from?.signal ?? null;
    this.#redirect = String(init.redirect ?? from?.redirect ?? "follow");
    if (!["follow", "manual", "error"].includes(this.#redirect)) throw new TypeError(`Invalid redirect mode: '${this.#redirect}'`);
    const body = init.body !== undefined ? init.body : from ? from[bodyOf] : null;
    if (body != null && (method === "GET" || method === "HEAD")) throw new TypeError("Request with GET/HEAD method cannot have body.");
    this[bodyOf] = init.body !== undefined ? toBytes(body) : body;
    const type = init.body !== undefined ? contentTypeOf(init.body) : null;
    if (type && !this.#headers.has("content-type")) this.#headers.set("content-type", type);
  }
  get url() { return this.#url; }
  get method() { return this.#method; }
  get headers() { return this.#headers; }
  get signal() { return this.#signal; }
  get redirect() { return this.#redirect; }
  clone() { return new Request(this); }
}
const responseToken = Symbol("Response");
class Response extends BodyHolder {
  #status; #statusText; #headers; #url = ""; #redirected = false; #type = "default";
  constructor(body = null, init = {}, internal = undefined) {
    super();
    const status = init.status ?? 200;
    if (!Number.isInteger(status) || status < 200 || status > 599) {
      if (internal !== responseToken) throw new RangeError(`The status provided (${status}) is outside the range [200, 599].`);
    }
    this.#status = status;
    this.#statusText = String(init.statusText ?? "");
    this.#headers = new Headers(init.headers);
    this[bodyOf] = toBytes(body);
    const type = contentTypeOf(body);
    if (type && !this.#headers.has("content-type")) this.#headers.set("content-type", type);
    if (internal === responseToken) {
      this.#url = init.url ?? "";
      this.#redirected = Boolean(init.redirected);
      this.#type = init.type ?? "basic";
    }
  }
  static json(data, init = {}) {
    const headers = new Headers(init.headers);
    if (!headers.has("content-type")) headers.set("content-type", "application/json");
    return new Response(JSON.stringify(data), { ...init, headers });
  }
  static error() { return new Response(null, { status: 0, type: "error" }, responseToken); }
  static redirect(url, status = 302) {
    if (![301, 302, 303, 307, 308].includes(status)) throw new RangeError(`Invalid redirect status: ${status}`);
    return new Response(null, { status, headers: { location: new URL(String(url)).href } });
  }
  get status() { return this.#status; }
  get statusText() { return this.#statusText; }
  get ok() { return this.#status >= 200 && this.#status <= 299; }
  get headers() { return this.#headers; }
  get url() { return this.#url; }
  get redirected() { return this.#redirected; }
  get type() { return this.#type; }
  clone() {
    if (this.bodyUsed) throw new TypeError("Response.clone: the body was already read");
    return new Response(this[bodyOf], { status: this.#status, statusText: this.#statusText, headers: this.#headers,
      url: this.#url, redirected: this.#redirected, type: this.#type }, responseToken);
  }
}
const platformError = (e) => (e && e.name === "PermissionDenied" && !(e instanceof PermissionDenied) ? new PermissionDenied(e.message) : e);
define("Headers", Headers);
define("Request", Request);
define("Response", Response);
define("fetch", (input, init = undefined) => {
  let request;
  try {
    request = new Request(input, init ?? {});
  } catch (e) {
    return Promise.reject(e);
  }
  const signal = request.signal;
  if (signal?.aborted) return Promise.reject(signal.reason);
  const flat = [];
  for (const [n, v] of request.headers) flat.push(n, v);
  const [started, id] = core.fetch(request.method, request.url, flat, request[bodyOf], request.redirect);
  const toResponse = ([status, statusText, headers, body, url, redirected]) => {
    const pairs = [];
    for (let i = 0; i + 1 < headers.length; i += 2) pairs.push([headers[i], headers[i + 1]]);
    return new Response(request.method === "HEAD" ? null : body, { status, statusText, headers: pairs, url, redirected, type: "basic" }, responseToken);
  };
  return new Promise((resolve, reject) => {
    const onAbort = () => { core.fetchAbort(id); reject(signal.reason); };
    signal?.addEventListener("abort", onAbort, { once: true });
    started.then(
      (answer) => { signal?.removeEventListener("abort", onAbort); resolve(toResponse(answer)); },
      (e) => { signal?.removeEventListener("abort", onAbort); reject(platformError(e)); });
  });
});

// --- localStorage ----------------------------------------------------------------------
const storageToken = Symbol("Storage");
class Storage {
  constructor(token) { if (token !== storageToken) throw new TypeError("Illegal constructor"); }
  get length() { return core.storageKeys().length; }
  key(index) { const keys = core.storageKeys(); index = Number(index) >>> 0; return index < keys.length ? keys[index] : null; }
  getItem(key) { return core.storageGet(String(key)); }
  setItem(key, value) { core.storageSet(String(key), String(value)); }
  removeItem(key) { core.storageRemove(String(key)); }
  clear() { core.storageClear(); }
}
const storageTarget = new Storage(storageToken);
const isOwn = (target, key) => typeof key === "symbol" || key in target;
define("Storage", Storage);
define("localStorage", new Proxy(storageTarget, {
  get: (target, key) => (isOwn(target, key) ? Reflect.get(target, key, target) : core.storageGet(key) ?? undefined),
  set: (target, key, value) => {
    if (typeof key === "symbol") return Reflect.set(target, key, value);
    core.storageSet(key, String(value));
    return true;
  },
  has: (target, key) => isOwn(target, key) || core.storageGet(key) !== null,
  deleteProperty: (target, key) => {
    if (typeof key === "symbol") return Reflect.deleteProperty(target, key);
    core.storageRemove(key);
    return true;
  },
  ownKeys: () => core.storageKeys(),
  getOwnPropertyDescriptor: (target, key) => {
    if (typeof key === "symbol") return Reflect.getOwnPropertyDescriptor(target, key);
    const value = core.storageGet(key);
    return value === null ? undefined : { value, writable: true, enumerable: true, configurable: true };
  },
}));
})
)JS";

const std::string_view kThenNamespaceSource = "(promise, namespace) => promise.then(() => namespace)";

}  // namespace korvel::script::js_runtime
