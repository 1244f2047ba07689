// The entry module of the korvel_ops extension: it turns the host operations
// into the api that scripts import as "korvel:core" and that inline alias and
// trigger bodies see through `with (globalThis.__korvel_user_api)`.
//
// This text must stay 7-bit ASCII (extension modules are refused otherwise)
// and imports nothing but the op module and its sibling modules.

import * as __korvel_ops from "ext:core/ops";
import { makeAutomationApi } from "ext:korvel_ops/automations.ts";
import { userAutomations } from "ext:korvel_ops/user_automations.ts";
import { vars } from "ext:korvel_ops/vars.ts";

type Op = (...args: any[]) => any;
const ops = __korvel_ops as unknown as Record<string, Op>;

// ---- op binding ----
const op_korvel_get_current_session = ops.op_korvel_get_current_session;
const op_korvel_get_session_character = ops.op_korvel_get_session_character;
const op_korvel_get_sessions = ops.op_korvel_get_sessions;
const op_korvel_session_echo = ops.op_korvel_session_echo;
const op_korvel_session_echo_styled = ops.op_korvel_session_echo_styled;
const op_korvel_insert = ops.op_korvel_insert;
const op_korvel_replace = ops.op_korvel_replace;
const op_korvel_highlight = ops.op_korvel_highlight;
const op_korvel_remove = ops.op_korvel_remove;
const op_korvel_splice = ops.op_korvel_splice;
const op_korvel_line_insert = ops.op_korvel_line_insert;
const op_korvel_line_replace = ops.op_korvel_line_replace;
const op_korvel_line_highlight = ops.op_korvel_line_highlight;
const op_korvel_line_remove = ops.op_korvel_line_remove;
const op_korvel_line_splice = ops.op_korvel_line_splice;
const op_korvel_gag = ops.op_korvel_gag;
const op_korvel_redirect = ops.op_korvel_redirect;
const op_korvel_copy = ops.op_korvel_copy;
const op_korvel_capture = ops.op_korvel_capture;
const op_korvel_get_current_line = ops.op_korvel_get_current_line;
const op_korvel_get_current_line_number = ops.op_korvel_get_current_line_number;
const op_korvel_get_current_line_styles = ops.op_korvel_get_current_line_styles;
const op_korvel_buffer_get_text = ops.op_korvel_buffer_get_text;
const op_korvel_buffer_get_styles = ops.op_korvel_buffer_get_styles;
const op_korvel_pane_split = ops.op_korvel_pane_split;
const op_korvel_pane_close = ops.op_korvel_pane_close;
const op_korvel_pane_echo = ops.op_korvel_pane_echo;
const op_korvel_pane_echo_styled = ops.op_korvel_pane_echo_styled;
const op_korvel_pane_clear = ops.op_korvel_pane_clear;
const op_korvel_pane_list = ops.op_korvel_pane_list;
const op_korvel_pane_resolve = ops.op_korvel_pane_resolve;
const op_korvel_session_reload = ops.op_korvel_session_reload;
const op_korvel_session_send = ops.op_korvel_session_send;
const op_korvel_session_send_raw = ops.op_korvel_session_send_raw;
const op_korvel_param_get = ops.op_korvel_param_get;
const op_korvel_get_settings = ops.op_korvel_get_settings;
const op_korvel_data_dir = ops.op_korvel_data_dir;
const op_korvel_gmcp_enabled = ops.op_korvel_gmcp_enabled;
const op_korvel_gmcp_send = ops.op_korvel_gmcp_send;
const op_korvel_gmcp_enable_module = ops.op_korvel_gmcp_enable_module;
const op_korvel_gmcp_disable_module = ops.op_korvel_gmcp_disable_module;
const op_korvel_gmcp_merge_keys = ops.op_korvel_gmcp_merge_keys;
const op_korvel_on = ops.op_korvel_on;
const op_korvel_off = ops.op_korvel_off;
const op_korvel_interop_resolve_creator = ops.op_korvel_interop_resolve_creator;
const op_korvel_interop_resolve_producer_root = ops.op_korvel_interop_resolve_producer_root;
const op_korvel_interop_resolve_consumer_root = ops.op_korvel_interop_resolve_consumer_root;
const op_korvel_interop_resolve_previous_root = ops.op_korvel_interop_resolve_previous_root;
const op_korvel_store_set = ops.op_korvel_store_set;
const op_korvel_store_get = ops.op_korvel_store_get;
const op_korvel_store_get_tagged = ops.op_korvel_store_get_tagged;
const op_korvel_store_keys = ops.op_korvel_store_keys;
const op_korvel_store_change_count = ops.op_korvel_store_change_count;
const op_korvel_store_previous_get = ops.op_korvel_store_previous_get;
const op_korvel_store_previous_get_tagged = ops.op_korvel_store_previous_get_tagged;
const op_korvel_store_previous_keys = ops.op_korvel_store_previous_keys;
const op_korvel_store_watch = ops.op_korvel_store_watch;
const op_korvel_store_unwatch = ops.op_korvel_store_unwatch;
const op_korvel_store_bind = ops.op_korvel_store_bind;
const op_korvel_interop_declare = ops.op_korvel_interop_declare;
const op_korvel_interop_resolve_event = ops.op_korvel_interop_resolve_event;
const op_korvel_emit = ops.op_korvel_emit;
const op_korvel_procedure_on = ops.op_korvel_procedure_on;
const op_korvel_procedure_post = ops.op_korvel_procedure_post;

// ---- Session ----
interface Profile {
  name?: string;
  subtext?: string;
}

interface TemplateStringsLike extends ReadonlyArray<string> {
  readonly raw: readonly string[];
}

function isTemplateStrings(value: unknown): value is TemplateStringsLike {
  return Array.isArray(value) && Object.prototype.hasOwnProperty.call(value, "raw");
}

class Session {
  readonly _id: number;
  constructor(id: number) {
    this._id = id;
  }
  get id(): number {
    return this._id;
  }
  get profile(): Profile {
    return op_korvel_get_session_character(this._id);
  }
  echo(line: unknown, ...values: unknown[]): void {
    const arg = __styled_echo_arg(line, values);
    if (__isStyled(arg)) {
      const packed = __styled_echo_packed(arg);
      op_korvel_session_echo_styled(this._id, packed.text, packed.records, packed.callbacks);
    } else {
      op_korvel_session_echo(this._id, String(arg));
    }
  }
  reload(): void {
    op_korvel_session_reload(this._id);
  }
  send(line: string): void {
    op_korvel_session_send(this._id, line);
  }
  sendRaw(line: string): void {
    op_korvel_session_send_raw(this._id, line);
  }
  get mainPane(): Pane {
    return new Pane(this._id, { name: "main", kind: "terminal", isMain: true, nameId: 0, created: false });
  }
  get panes(): object {
    return __korvel_make_pane_registry(this._id);
  }
  toString(): string {
    return "Session(" + this._id + ")";
  }
}

function getCurrentSession(): Session {
  return new Session(op_korvel_get_current_session());
}

function getSessions(): Session[] {
  return (op_korvel_get_sessions() as number[]).map((id) => new Session(id));
}

function getProfile(): Profile {
  return getCurrentSession().profile;
}

function byName(name: string): Session | undefined {
  for (const s of getSessions()) {
    const profile = s.profile;
    if (profile !== undefined && profile !== null && profile.name === name) return s;
  }
  return undefined;
}

function send(line: string): void {
  getCurrentSession().send(line);
}

function sendRaw(line: string): void {
  getCurrentSession().sendRaw(line);
}

function echo(line: unknown, ...values: unknown[]): void {
  getCurrentSession().echo(line, ...values);
}

function reload(): void {
  getCurrentSession().reload();
}

function getSettings(): unknown {
  return op_korvel_get_settings();
}

function getDataDir(): string {
  return op_korvel_data_dir();
}

// ---- GMCP ----
function makeGmcp(): object {
  return Object.freeze({
    get enabled(): boolean {
      return op_korvel_gmcp_enabled();
    },
    onReady(callback: () => void): void {
      if (typeof callback !== "function") throw new TypeError("gmcp.onReady() expects a callback function");
      if (op_korvel_gmcp_enabled()) {
        callback();
        return;
      }
      onceEvent("gmcp:ready", callback);
    },
    send(name: unknown, data?: unknown): void {
      let d: string | null = null;
      if (data !== undefined) {
        const text = JSON.stringify(data);
        d = text === undefined ? "null" : text;
      }
      op_korvel_gmcp_send(String(name), d);
    },
    enableModule(name: unknown, version?: unknown): void {
      const v = typeof version === "number" && Number.isInteger(version) && version > 0 ? version : 1;
      op_korvel_gmcp_enable_module(String(name), v);
    },
    disableModule(name: unknown): void {
      op_korvel_gmcp_disable_module(String(name));
    },
    mergeKeys(...names: unknown[]): void {
      op_korvel_gmcp_merge_keys(names.map((n) => String(n)));
    },
  });
}

// One occurrence of a platform event, through the event ops.
function onceEvent(name: string, callback: () => void): void {
  let id: unknown;
  const handler = () => {
    op_korvel_off(name, id);
    callback();
  };
  id = op_korvel_on(name, handler);
}

// ---- session store ----
// Values cross as JSON text both ways. A root id, minted once per handle or
// producer, stands for the place a read or write addresses; each call parses
// only its own subpath.
const __korvel_creator_ids = new Map<string, number>();
const __korvel_consumer_root_ids = new Map<string, number>();

function __korvel_creator_id(creator: string): number {
  let id = __korvel_creator_ids.get(creator);
  if (id === undefined) {
    id = op_korvel_interop_resolve_creator(creator) as number;
    __korvel_creator_ids.set(creator, id);
  }
  return id;
}

// U+001F cannot occur in a producer name, so the key is unambiguous.
function __korvel_consumer_root_id(producer: string, path: string): number {
  const key = producer + "\u001f" + path;
  let id = __korvel_consumer_root_ids.get(key);
  if (id === undefined) {
    id = op_korvel_interop_resolve_consumer_root(producer, path) as number;
    __korvel_consumer_root_ids.set(key, id);
  }
  return id;
}

function __korvel_creator_text(creator: unknown): string {
  if (typeof creator === "string") return creator;
  if (creator === null || creator === undefined) return JSON.stringify({ kind: "user" });
  return JSON.stringify(creator);
}

// What JSON cannot encode (a function) stays undefined and is refused by the
// op as the text "undefined".
function __korvel_value_text(value: unknown): string {
  return JSON.stringify(value === undefined || value === null ? null : value);
}

function __korvel_parsed(text: unknown): unknown {
  return text === null || text === undefined ? undefined : JSON.parse(text as string);
}

function __korvel_parse_snapshot(text: unknown): unknown {
  try {
    return JSON.parse(text as string);
  } catch {
    return null;
  }
}

function makeStoreHook(): object {
  const getAt = (id: unknown, path: unknown) => __korvel_parsed(op_korvel_store_get(id, String(path)));
  const getTaggedAt = (id: unknown, path: unknown) => {
    const text = op_korvel_store_get_tagged(id, String(path));
    return text === null ? undefined : text;
  };
  const keysAt = (id: unknown, path: unknown) => __korvel_parsed(op_korvel_store_keys(id, String(path)));
  const consumer = (producer: unknown) => __korvel_consumer_root_id(String(producer), "");
  return Object.freeze({
    set(creator: unknown, path: unknown, value: unknown): void {
      const id = __korvel_creator_id(__korvel_creator_text(creator));
      op_korvel_store_set(id, String(path), __korvel_value_text(value));
    },
    setAt(id: unknown, path: unknown, value: unknown): void {
      op_korvel_store_set(id, String(path), __korvel_value_text(value));
    },
    get(producer: unknown, path: unknown): unknown {
      const p = String(path);
      return getAt(consumer(producer), p);
    },
    getAt,
    getTagged(producer: unknown, path: unknown): unknown {
      const p = String(path);
      return getTaggedAt(consumer(producer), p);
    },
    getTaggedAt,
    keys(producer: unknown, path: unknown): unknown {
      const p = String(path);
      return keysAt(consumer(producer), p);
    },
    keysAt,
    previousGetAt(id: unknown, path: unknown): unknown {
      return __korvel_parsed(op_korvel_store_previous_get(id, String(path)));
    },
    previousGetTaggedAt(id: unknown, path: unknown): unknown {
      const text = op_korvel_store_previous_get_tagged(id, String(path));
      return text === null ? undefined : text;
    },
    previousKeysAt(id: unknown, path: unknown): unknown {
      return __korvel_parsed(op_korvel_store_previous_keys(id, String(path)));
    },
    watch(producer: unknown, path: unknown, handler: (value: unknown) => void): object {
      const token = op_korvel_store_watch(
        String(producer),
        String(path),
        (delivery: { snapshot: string }) => handler(__korvel_parse_snapshot(delivery.snapshot)),
        false,
      );
      return { unwatch: () => op_korvel_store_unwatch(token) };
    },
    onWrite(producer: unknown, path: unknown, handler: (path: string, value: unknown) => void): object {
      const token = op_korvel_store_watch(
        String(producer),
        String(path),
        (delivery: { path: string; snapshot: string }) =>
          handler(delivery.path, __korvel_parse_snapshot(delivery.snapshot)),
        true,
      );
      return { unwatch: () => op_korvel_store_unwatch(token) };
    },
    bind(producer: unknown, path: unknown): number {
      return op_korvel_store_bind(String(producer), String(path));
    },
  });
}

const __korvel_store = makeStoreHook() as any;

// ---- live state views ----
// A view reads one hop of the store per property: an object comes back as a
// further view (no payload crosses), anything else parsed and frozen.
const BARE_SEGMENT = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
const READ_ONLY_CONSUMER =
  "korvel: this state view is read-only -- publishing is the producer's seat (consumers read, watch, and bind)";
const READ_ONLY_PREVIOUS =
  "korvel: previousValue is read-only -- it is the snapshot base from before your newest writes; publish through .value or set()";
const RESHAPE =
  "korvel: a live state view cannot be redefined or frozen -- write with assignment or set(), and copy the data (spread or JSON) when you need a value of your own";

function __korvel_fold_name(name: string): string {
  return name.replace(/[A-Z]+/g, (upper) => upper.toLowerCase());
}

// The store's path grammar has no escapes: a bracket key ends at the next
// quote of its own kind, so a key is quoted with the quote it lacks.
function __korvel_bracket_key(key: string): string {
  if (key.indexOf('"') < 0) return '["' + key + '"]';
  if (key.indexOf("'") < 0) return "['" + key + "']";
  throw new TypeError(
    "korvel: the store key " + JSON.stringify(key) + " holds both quote characters, which no store path can address",
  );
}

function __korvel_name_as_path(name: string): string {
  if (name === "") return "";
  return BARE_SEGMENT.test(name) ? name : __korvel_bracket_key(name);
}

function __korvel_key_as_segment(key: string): string {
  return BARE_SEGMENT.test(key) ? key : __korvel_bracket_key(key);
}

function __korvel_join_path(root: string, sub: string): string {
  if (root === "") return sub;
  if (sub === "") return root;
  return sub.charCodeAt(0) === 91 /* [ */ ? root + sub : root + "." + sub;
}

// A producer-relative written path made relative to a handle's root.
function __korvel_relative_path(root: string, path: string): string {
  const r = __korvel_fold_name(root);
  const p = __korvel_fold_name(path);
  if (r === p) return "";
  if (p.startsWith(r)) {
    const next = path.charAt(r.length);
    if (next === ".") return path.slice(r.length + 1);
    if (next === "[") return path.slice(r.length);
  }
  return path;
}

interface StoreRootRef {
  read(path: string): string | undefined;
  keys(path: string): string[] | undefined;
  snapshot(path: string): unknown;
  write?: (path: string, value: unknown) => void;
  denied?: () => never;
  // The joined subpaths of its views, by the path they stand at.
  subpaths: Map<string, Map<string, string>>;
}

// The isolate's change count of the store, in memory the host moves; set
// at the first read that succeeds, as the read is allowed.
let __korvel_store_changes: Float64Array | undefined;
const MOST_KEPT_READS = 1024;

// A root's tagged reads, each kept until the store's change count moves (a
// write, a flush, a reload): views made afresh at every read ask the host
// once a path until then, and a synchronous run still sees what it saw.
function __korvel_kept_reads(read: (path: string) => string | undefined): (path: string) => string | undefined {
  const kept = new Map<string, string | null>();
  let seen = -1;
  return (path) => {
    const changes = __korvel_store_changes;
    if (changes === undefined) {
      const first = read(path);
      __korvel_store_changes = op_korvel_store_change_count() as Float64Array;
      return first;
    }
    const now = changes[0];
    if (now !== seen) {
      kept.clear();
      seen = now;
    }
    const known = kept.get(path);
    if (known !== undefined) return known === null ? undefined : known;
    const tagged = read(path);
    if (kept.size >= MOST_KEPT_READS) kept.clear();
    kept.set(path, tagged === undefined ? null : tagged);
    return tagged;
  };
}

function __korvel_root_ref(id: number, writable: boolean): StoreRootRef {
  const ref: StoreRootRef = {
    read: __korvel_kept_reads((path) => __korvel_store.getTaggedAt(id, path) as string | undefined),
    keys: (path) => __korvel_store.keysAt(id, path),
    snapshot: (path) => __korvel_store.getAt(id, path),
    subpaths: new Map(),
  };
  if (writable) ref.write = (path, value) => __korvel_store.setAt(id, path, value);
  return ref;
}

// Resolves its root at the first read: a producer the store cannot address
// fails there, never at import.
function __korvel_lazy_consumer_root_ref(producer: string, rootPath: string): StoreRootRef {
  let id: number | undefined;
  const root = () => (id !== undefined ? id : (id = __korvel_consumer_root_id(producer, rootPath)));
  return {
    read: __korvel_kept_reads((path) => __korvel_store.getTaggedAt(root(), path) as string | undefined),
    keys: (path) => __korvel_store.keysAt(root(), path),
    snapshot: (path) => __korvel_store.getAt(root(), path),
    subpaths: new Map(),
  };
}

function __korvel_previous_root_ref(base: () => number, denied?: () => never): StoreRootRef {
  let id: number | undefined;
  const view = () => (id !== undefined ? id : (id = op_korvel_interop_resolve_previous_root(base()) as number));
  const ref: StoreRootRef = {
    read: (path) => __korvel_store.previousGetTaggedAt(view(), path),
    keys: (path) => __korvel_store.previousKeysAt(view(), path),
    snapshot: (path) => __korvel_store.previousGetAt(view(), path),
    subpaths: new Map(),
  };
  if (denied !== undefined) ref.denied = denied;
  return ref;
}

function __korvel_deny_write(root: StoreRootRef): never {
  if (root.denied !== undefined) root.denied();
  throw new TypeError(READ_ONLY_CONSUMER);
}

function __korvel_freeze_snapshot(value: unknown): unknown {
  if (value !== null && typeof value === "object") {
    for (const key of Object.keys(value)) __korvel_freeze_snapshot((value as any)[key]);
    Object.freeze(value);
  }
  return value;
}

// The leaf texts a game sends most (plain strings, true, false, null) have
// their value without a parse; anything else is parsed as before.
function __korvel_parse_tagged_value(tagged: string): unknown {
  const last = tagged.length - 1;
  if (tagged.charCodeAt(1) === 34 /* " */ && last > 1 && tagged.charCodeAt(last) === 34 && tagged.indexOf("\\", 2) < 0) {
    return tagged.slice(2, last);
  }
  if (tagged === "vtrue") return true;
  if (tagged === "vfalse") return false;
  if (tagged === "vnull") return null;
  return __korvel_freeze_snapshot(JSON.parse(tagged.slice(1)));
}

function __korvel_read_hop(root: StoreRootRef, path: string): unknown {
  const tagged = root.read(path);
  if (tagged === undefined) return undefined;
  if (tagged.charCodeAt(0) === 111 /* o */) return __korvel_make_value_proxy(root, path);
  return __korvel_parse_tagged_value(tagged);
}

// One handler per view, its traps shared on the prototype.
const MOST_SUBPATHS = 256;

function __korvel_subpaths_below(root: StoreRootRef, path: string): Map<string, string> {
  const byPath = root.subpaths;
  let table = byPath.get(path);
  if (table === undefined) {
    table = new Map();
    // A script that walks ever new paths starts the tables afresh.
    if (byPath.size >= MOST_SUBPATHS) byPath.clear();
    byPath.set(path, table);
  }
  return table;
}
class StateViewTraps {
  readonly root: StoreRootRef;
  readonly path: string;
  // The joined subpath of each key read below this path, shared by every
  // view of the path so that a view made afresh at each read joins nothing.
  readonly subpaths: Map<string, string>;
  constructor(root: StoreRootRef, path: string) {
    this.root = root;
    this.path = path;
    this.subpaths = __korvel_subpaths_below(root, path);
  }
  at(key: string): string {
    let path = this.subpaths.get(key);
    if (path === undefined) {
      path = __korvel_join_path(this.path, __korvel_key_as_segment(key));
      if (this.subpaths.size < MOST_SUBPATHS) this.subpaths.set(key, path);
    }
    return path;
  }
  get(_target: object, key: string | symbol): unknown {
    if (typeof key === "symbol" || key === "then") return undefined;
    return __korvel_read_hop(this.root, this.at(key));
  }
  set(_target: object, key: string | symbol, value: unknown): boolean {
    if (this.root.write === undefined) __korvel_deny_write(this.root);
    if (typeof key === "symbol") return false;
    this.root.write(this.at(key), value);
    return true;
  }
  deleteProperty(_target: object, key: string | symbol): boolean {
    if (this.root.write === undefined) __korvel_deny_write(this.root);
    if (typeof key === "symbol") return true;
    const whole = this.root.snapshot(this.path);
    if (whole === null || typeof whole !== "object" || Array.isArray(whole)) return true;
    const folded = __korvel_fold_name(key);
    const kept: Record<string, unknown> = {};
    let dropped = false;
    for (const k of Object.keys(whole)) {
      if (__korvel_fold_name(k) === folded) dropped = true;
      else kept[k] = (whole as any)[k];
    }
    if (dropped) this.root.write(this.path, kept);
    return true;
  }
  has(_target: object, key: string | symbol): boolean {
    if (typeof key === "symbol") return false;
    return this.root.read(this.at(key)) !== undefined;
  }
  ownKeys(): string[] {
    const keys = this.root.keys(this.path);
    return keys === undefined || keys === null ? [] : keys;
  }
  getOwnPropertyDescriptor(_target: object, key: string | symbol): PropertyDescriptor | undefined {
    if (typeof key === "symbol") return undefined;
    const path = this.at(key);
    if (this.root.read(path) === undefined) return undefined;
    const root = this.root;
    return { get: () => __korvel_read_hop(root, path), enumerable: true, configurable: true };
  }
  defineProperty(): boolean {
    if (this.root.write === undefined) __korvel_deny_write(this.root);
    throw new TypeError(RESHAPE);
  }
  preventExtensions(): boolean {
    if (this.root.write === undefined) __korvel_deny_write(this.root);
    throw new TypeError(RESHAPE);
  }
}

function __korvel_make_value_proxy(root: StoreRootRef, path: string): object {
  return new Proxy(Object.create(null), new StateViewTraps(root, path) as ProxyHandler<object>);
}

function __korvel_make_binding(spec: string, root: string, path: unknown, opts: any): object {
  const target = path === undefined || path === null || path === "" ? root : __korvel_join_path(root, String(path));
  const token: Record<string, unknown> = { __korvelStoreBinding: __korvel_store.bind(spec, target) };
  if (opts !== null && opts !== undefined) {
    if (opts.fallback !== undefined) token.fallback = JSON.stringify(opts.fallback);
    if (typeof opts.format === "string") token.format = opts.format;
  }
  return Object.freeze(token);
}

// ---- interop handles ----
function __korvel_require_callback(verb: string, kind: string, name: string, handler: unknown): void {
  if (typeof handler === "function") return;
  throw new TypeError(
    verb + "() expects a callback function (got " + typeof handler + "); this is already the " +
      JSON.stringify(name) + " " + kind + ", so pass only the callback",
  );
}

// A producer's own state: writable at its root, its previous view read-only.
function __korvel_make_state_producer(creatorId: number, spec: string, name: string): object {
  const rootPath = __korvel_name_as_path(name);
  const rootId = op_korvel_interop_resolve_producer_root(creatorId, rootPath) as number;
  const head = __korvel_root_ref(rootId, true);
  const previous = __korvel_previous_root_ref(
    () => rootId,
    () => {
      throw new TypeError(READ_ONLY_PREVIOUS);
    },
  );
  return Object.freeze({
    get value(): unknown {
      return __korvel_make_value_proxy(head, "");
    },
    set value(value: unknown) {
      __korvel_store.setAt(rootId, "", value);
    },
    get previousValue(): unknown {
      return __korvel_read_hop(previous, "");
    },
    set(...args: unknown[]): void {
      if (args.length >= 2) {
        const path = String(args[0]);
        if (path.trim() === "") {
          throw new TypeError(
            "set(path, value) requires a non-empty path -- to replace the whole subtree, call set(value) or assign .value",
          );
        }
        __korvel_store.setAt(rootId, path, args[1]);
      } else {
        __korvel_store.setAt(rootId, "", args[0]);
      }
    },
    bind(path?: unknown, options?: unknown): object {
      return __korvel_make_binding(spec, rootPath, path, options);
    },
  });
}

const __korvel_declared_handles = new Set<string>();

function __korvel_producer_spec(creator: any): string {
  if (creator !== null && typeof creator === "object" && creator.kind === "package") {
    return "korvel://" + creator.owner + "/" + creator.name;
  }
  return "user";
}

function __korvel_require_handle_name(ctor: string, name: unknown): string {
  if (typeof name === "string" && name !== "") return name;
  throw new TypeError(
    ctor + "() could not infer a handle name here -- a top-level `export const myHandle = " + ctor +
      "(...)` names itself after the const; anywhere else, pass the name explicitly: " + ctor + '("myHandle", ...)',
  );
}

// Confirms the handle to the session's catalogue, and tells the author when
// one producer declares two handles of a kind under one name.
function __korvel_note_handle(creatorId: number, spec: string, kind: string, name: string): void {
  op_korvel_interop_declare(creatorId, kind, name);
  const key = spec + " " + kind + " " + __korvel_fold_name(name);
  if (__korvel_declared_handles.has(key)) {
    echo(
      "korvel: duplicate interop " + kind + " handle name " + JSON.stringify(name) + " in " + spec +
        " -- the name string is the handle's identity, so both handles address the same " + kind,
    );
    return;
  }
  __korvel_declared_handles.add(key);
}

function __korvel_make_state_consumer(spec: string, name: string): object {
  const rootPath = __korvel_name_as_path(name);
  const head = __korvel_lazy_consumer_root_ref(spec, rootPath);
  const previous = __korvel_previous_root_ref(() => __korvel_consumer_root_id(spec, rootPath));
  const scoped = (verb: string, first: unknown, second: unknown): [string, Function] => {
    if (typeof first === "string") {
      __korvel_require_callback(verb, "state", name, second);
      return [__korvel_join_path(rootPath, first), second as Function];
    }
    __korvel_require_callback(verb, "state", name, first);
    return [rootPath, first as Function];
  };
  return Object.freeze({
    get value(): unknown {
      return __korvel_read_hop(head, "");
    },
    get previousValue(): unknown {
      return __korvel_read_hop(previous, "");
    },
    watch(first: unknown, second?: unknown): object {
      const [target, handler] = scoped("watch", first, second);
      const sub = __korvel_store.watch(spec, target, (value: unknown) => handler(__korvel_freeze_snapshot(value)));
      return { off: () => sub.unwatch() };
    },
    onWrite(first: unknown, second?: unknown): object {
      const [target, handler] = scoped("onWrite", first, second);
      const sub = __korvel_store.onWrite(spec, target, (path: string, value: unknown) =>
        handler(__korvel_relative_path(rootPath, path), __korvel_freeze_snapshot(value)),
      );
      return { off: () => sub.unwatch() };
    },
    bind(path?: unknown, options?: unknown): object {
      return __korvel_make_binding(spec, rootPath, path, options);
    },
  });
}

// ---- interop events and procedures ----
// Payloads cross as JSON text; what JSON cannot carry crosses as null.
function __korvel_payload_text(value: unknown): string {
  if (value === undefined || value === null) return "null";
  const text = JSON.stringify(value);
  return text === undefined ? "null" : text;
}

function __korvel_parse_payload(delivery: { payload: string }): unknown {
  let value: unknown = null;
  try {
    value = JSON.parse(delivery.payload);
  } catch {
    value = null;
  }
  return __korvel_freeze_snapshot(value);
}

const PLATFORM_EVENT_PRODUCERS = ["sys", "map", "gmcp", "msdp"];

function __korvel_canonical_event(spec: string, name: string): string {
  return spec + (PLATFORM_EVENT_PRODUCERS.includes(spec) ? ":" : "#") + name;
}

interface EventSubscription {
  off(): void;
}

function __korvel_subscribe(canonical: string, receiver: (delivery: any) => void): EventSubscription {
  const id = op_korvel_on(canonical, receiver);
  let active = true;
  return {
    off(): void {
      if (!active) return;
      active = false;
      op_korvel_off(canonical, id);
    },
  };
}

function __korvel_make_event_consumer(canonical: string, name: string): object {
  const once = (handler: (payload: unknown) => void): EventSubscription => {
    let fired = false;
    const sub = __korvel_subscribe(canonical, (delivery) => {
      if (fired) return;
      fired = true;
      sub.off();
      handler(__korvel_parse_payload(delivery));
    });
    return sub;
  };
  return Object.freeze({
    on(handler: unknown): EventSubscription {
      __korvel_require_callback("on", "event", name, handler);
      return __korvel_subscribe(canonical, (delivery) => (handler as Function)(__korvel_parse_payload(delivery)));
    },
    once(...args: unknown[]): EventSubscription | Promise<unknown> {
      if (args.length === 0) return new Promise((resolve) => once(resolve));
      __korvel_require_callback("once", "event", name, args[0]);
      return once(args[0] as (payload: unknown) => void);
    },
  });
}

function __korvel_make_event_producer(creatorId: number, name: string): object {
  const eventId = op_korvel_interop_resolve_event(creatorId, name) as number;
  return Object.freeze({
    emit(payload?: unknown): void {
      op_korvel_emit(eventId, __korvel_payload_text(payload));
    },
  });
}

function __korvel_register_procedure(creatorId: number, name: string, impl: Function): void {
  op_korvel_procedure_on(creatorId, name, (delivery: { payload: string; sender: string }) => {
    let args: unknown = null;
    try {
      args = JSON.parse(delivery.payload);
    } catch {
      args = null;
    }
    const result = impl(args, delivery.sender);
    if (result !== null && typeof result === "object" && typeof (result as any).then === "function") {
      (result as Promise<unknown>).then(undefined, (reason: unknown) => {
        console.error("korvel: procedure " + JSON.stringify(name) + " implementation rejected:", reason);
      });
    }
  });
}

function __korvel_make_procedure_consumer(spec: string, name: string): object {
  return Object.freeze({
    post(args?: unknown): void {
      op_korvel_procedure_post(__korvel_consumer_root_id(spec, ""), name, __korvel_payload_text(args));
    },
  });
}

// A state the producer recomputes from a source whenever the source changes.
function __korvel_make_derived(creatorId: number, spec: string, name: string, source: any, compute: Function): object {
  const producer = __korvel_make_state_producer(creatorId, spec, name) as any;
  const rootId = op_korvel_interop_resolve_producer_root(creatorId, __korvel_name_as_path(name)) as number;
  const readOnly = __korvel_root_ref(rootId, false);
  const publish = (snapshot: unknown): void => {
    if (snapshot === undefined) return;
    const value = compute(snapshot);
    if (value !== undefined) producer.set(value);
  };
  const seed = source.value;
  if (seed !== null && typeof seed === "object") {
    publish(__korvel_freeze_snapshot(JSON.parse(JSON.stringify(seed))));
  } else {
    publish(seed);
  }
  const sub = source.watch(publish);
  return Object.freeze({
    get value(): unknown {
      return __korvel_read_hop(readOnly, "");
    },
    bind: producer.bind,
    off(): void {
      sub.off();
    },
  });
}

function __korvel_interop_consumer(spec: unknown): object {
  const folded = __korvel_fold_name(String(spec));
  return Object.freeze({
    state: (name: unknown) => __korvel_make_state_consumer(folded, String(name)),
    event: (name: unknown) => __korvel_make_event_consumer(__korvel_canonical_event(folded, String(name)), String(name)),
    procedure: (name: unknown) => __korvel_make_procedure_consumer(folded, String(name)),
  });
}

const events = Object.freeze({
  lookup(producer: unknown, name: unknown): object {
    const text = String(name);
    return __korvel_make_event_consumer(
      __korvel_canonical_event(__korvel_fold_name(String(producer)), __korvel_fold_name(text)),
      text,
    );
  },
});

// ---- styled text ----
// A fragment of styled text: flat runs, each with its colours and link
// (null: unset, filled by an enclosing fragment or at delivery). The brand
// lives on the prototype under a registered symbol, so the test works across
// copies of this module.
const STYLED_BRAND = Symbol.for("korvel.styledText");
const ANSI_NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
const ROLE_NAMES = ["default", "echo", "output", "warn"];

type Color = string | { r: number; g: number; b: number } | { color: string; bold: boolean };
type LinkSpec = { send: string } | { fn: Function };
interface StyledRun {
  text: string;
  fg: Color | null;
  bg: Color | null;
  link: LinkSpec | null;
}

class StyledTextImpl {
  readonly _runs: StyledRun[];
  constructor(runs: StyledRun[]) {
    this._runs = runs;
  }
  toString(): string {
    let out = "";
    for (const run of this._runs) out += run.text;
    return out;
  }
}
Object.defineProperty(StyledTextImpl.prototype, STYLED_BRAND, { value: true });
Object.defineProperty(StyledTextImpl.prototype, "__korvelStyled", { value: true });

function __isStyled(value: unknown): value is StyledTextImpl {
  return value !== null && typeof value === "object" && (value as any)[STYLED_BRAND] === true;
}

function colorComponent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(255, Math.max(0, Math.round(value)));
}

function __styled_check_color(color: unknown): Color {
  if (typeof color === "string") {
    if (ANSI_NAMES.includes(color) || ROLE_NAMES.includes(color)) return color;
    throw new TypeError(
      'Unknown color name "' + color + '" (expected an ANSI name or "default"/"echo"/"output"/"warn")',
    );
  }
  if (color !== null && typeof color === "object") {
    const c = color as any;
    if (typeof c.r === "number" && typeof c.g === "number" && typeof c.b === "number") {
      return { r: colorComponent(c.r), g: colorComponent(c.g), b: colorComponent(c.b) };
    }
    if (typeof c.color === "string") {
      if (ANSI_NAMES.includes(c.color)) return { color: c.color, bold: Boolean(c.bold) };
      throw new TypeError('Unknown ANSI color "' + c.color + '" in { color, bold }');
    }
  }
  throw new TypeError("Expected a color: an ANSI/theme name, { r, g, b }, or { color, bold }");
}

// A fragment from a template's strings and values under the enclosing
// colours and link; an inner fragment's own settings win.
function __styled_from_template(
  strings: TemplateStringsLike,
  values: unknown[],
  fg: Color | null,
  bg: Color | null,
  link: LinkSpec | null,
): StyledTextImpl {
  const runs: StyledRun[] = [];
  const push = (text: string, f: Color | null, b: Color | null, l: LinkSpec | null) => {
    if (text === "") return;
    const last = runs.length > 0 ? runs[runs.length - 1] : undefined;
    if (last !== undefined && last.fg === f && last.bg === b && last.link === l) {
      last.text += text;
    } else {
      runs.push({ text, fg: f, bg: b, link: l });
    }
  };
  for (let i = 0; i < strings.length; i++) {
    let piece = strings[i];
    if (piece === undefined) piece = strings.raw !== undefined && strings.raw[i] !== undefined ? strings.raw[i] : "";
    push(piece, fg, bg, link);
    if (i < values.length) {
      const value = values[i];
      if (__isStyled(value)) {
        for (const run of value._runs) {
          push(
            run.text,
            run.fg !== null ? run.fg : fg,
            run.bg !== null ? run.bg : bg,
            run.link !== null ? run.link : link,
          );
        }
      } else {
        push(String(value), fg, bg, link);
      }
    }
  }
  return new StyledTextImpl(runs);
}

const SHORTHAND_FG = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white", "default", "echo", "output", "warn"];
const SHORTHAND_BG: [string, string][] = [
  ["bgBlack", "black"],
  ["bgRed", "red"],
  ["bgGreen", "green"],
  ["bgYellow", "yellow"],
  ["bgBlue", "blue"],
  ["bgMagenta", "magenta"],
  ["bgCyan", "cyan"],
  ["bgWhite", "white"],
];

// A builder is a template tag and a function of { fg, bg } at once. Its
// shorthands build their builder on first read and keep it, so a chain used
// for every line allocates only once.
function makeStyleBuilder(fg: Color | null, bg: Color | null): any {
  const builder: any = function (first: unknown, ...rest: unknown[]) {
    if (isTemplateStrings(first)) return __styled_from_template(first, rest, fg, bg, null);
    if (first !== null && typeof first === "object") {
      const options = first as any;
      const f = options.fg !== null && options.fg !== undefined ? __styled_check_color(options.fg) : fg;
      const b = options.bg !== null && options.bg !== undefined ? __styled_check_color(options.bg) : bg;
      return makeStyleBuilder(f, b);
    }
    throw new TypeError("style(...) expects { fg?, bg? }, or use it as a template tag");
  };
  builder.fg = (color: unknown) => makeStyleBuilder(__styled_check_color(color), bg);
  builder.bg = (color: unknown) => makeStyleBuilder(fg, __styled_check_color(color));
  const cached = (name: string, make: () => unknown) => {
    Object.defineProperty(builder, name, {
      configurable: true,
      get() {
        const value = make();
        Object.defineProperty(builder, name, { value, configurable: false, writable: false });
        return value;
      },
    });
  };
  for (const name of SHORTHAND_FG) cached(name, () => makeStyleBuilder(name, bg));
  for (const [name, color] of SHORTHAND_BG) cached(name, () => makeStyleBuilder(fg, color));
  return builder;
}

const style = makeStyleBuilder(null, null);

function link(target: unknown): (strings: TemplateStringsLike, ...values: unknown[]) => StyledTextImpl {
  let spec: LinkSpec;
  if (typeof target === "string") {
    if (target === "") throw new TypeError("link() command must not be empty");
    spec = { send: target };
  } else if (typeof target === "function") {
    spec = { fn: target };
  } else {
    throw new TypeError("link() expects a command string or a click handler function");
  }
  return (strings: TemplateStringsLike, ...values: unknown[]) => __styled_from_template(strings, values, null, null, spec);
}

// What an echo takes: a value as it is, or a direct tag call made into a
// fragment with nothing set.
function __styled_echo_arg(text: unknown, values: unknown[]): unknown {
  if (isTemplateStrings(text)) return __styled_from_template(text, values, null, null, null);
  return text;
}

// The runs and handlers of one splice; the same handler gets one index.
function __styled_splice_args(fragment: StyledTextImpl, options: any): { runs: object[]; callbacks: Function[] } {
  const baseFg = options && options.fg !== null && options.fg !== undefined ? __styled_check_color(options.fg) : null;
  const baseBg = options && options.bg !== null && options.bg !== undefined ? __styled_check_color(options.bg) : null;
  const runs: object[] = [];
  const callbacks: Function[] = [];
  for (const run of fragment._runs) {
    if (run.text.indexOf("\n") >= 0) throw new TypeError("styled text spliced into a line may not contain a newline");
    if (run.text === "") continue;
    let link: object | null = null;
    if (run.link !== null) {
      if ("send" in run.link) {
        link = { send: run.link.send };
      } else {
        let index = callbacks.indexOf(run.link.fn);
        if (index < 0) {
          index = callbacks.length;
          callbacks.push(run.link.fn);
        }
        link = { cb: index };
      }
    }
    runs.push({ text: run.text, fg: run.fg !== null ? run.fg : baseFg, bg: run.bg !== null ? run.bg : baseBg, link });
  }
  return { runs, callbacks };
}

// ---- packed styled echo ----
// One text, one table of 32-bit records and one array of handlers cross per
// echo, whatever the number of runs. The table is one scratch buffer reused
// by every echo (packing and the op call are synchronous), doubled when it
// is too small.
let __packedScratch = new Uint32Array(512);

function packedRoom(words: number): void {
  if (words <= __packedScratch.length) return;
  let capacity = __packedScratch.length;
  while (capacity < words) capacity *= 2;
  const next = new Uint32Array(capacity);
  next.set(__packedScratch);
  __packedScratch = next;
}

function __styled_encode_color(color: Color | null): number {
  if (color === null) return 0;
  if (typeof color === "string") {
    const role = ROLE_NAMES.indexOf(color);
    if (role >= 0) return 0x03000000 + role;
    return 0x02000008 + ANSI_NAMES.indexOf(color);
  }
  const c = color as any;
  if (typeof c.r === "number") return 0x01000000 + (c.r << 16) + (c.g << 8) + c.b;
  return 0x02000000 + (c.bold ? 8 : 0) + ANSI_NAMES.indexOf(c.color);
}

interface PackedStyled {
  text: string;
  records: Uint32Array;
  callbacks: Function[];
}

function __styled_echo_packed(fragment: StyledTextImpl): PackedStyled {
  let pos = 2;
  let sendText = "";
  let runText = "";
  const sendLengths: number[] = [];
  const callbacks: Function[] = [];
  let lines = 0;
  let lineStart = 0;
  let runCount = 0;
  const beginLine = () => {
    packedRoom(pos + 1);
    lineStart = pos++;
    runCount = 0;
  };
  const endLine = () => {
    __packedScratch[lineStart] = runCount;
    lines++;
  };
  const pushPiece = (piece: string, fg: number, bg: number, link: number) => {
    if (piece === "") return;
    packedRoom(pos + 4);
    __packedScratch[pos] = piece.length;
    __packedScratch[pos + 1] = fg;
    __packedScratch[pos + 2] = bg;
    __packedScratch[pos + 3] = link;
    pos += 4;
    runText += piece;
    runCount++;
  };
  beginLine();
  for (const run of fragment._runs) {
    const fg = __styled_encode_color(run.fg);
    const bg = __styled_encode_color(run.bg);
    let link = 0;
    if (run.link !== null) {
      if ("send" in run.link) {
        link = 0x40000000 + sendLengths.length;
        sendText += run.link.send;
        sendLengths.push(run.link.send.length);
      } else {
        let index = callbacks.indexOf(run.link.fn);
        if (index < 0) {
          index = callbacks.length;
          callbacks.push(run.link.fn);
        }
        link = 0x80000000 + index;
      }
    }
    if (run.text.indexOf("\n") < 0) {
      pushPiece(run.text, fg, bg, link);
    } else {
      const pieces = run.text.split("\n");
      for (let i = 0; i < pieces.length; i++) {
        if (i > 0) {
          endLine();
          beginLine();
        }
        pushPiece(pieces[i], fg, bg, link);
      }
    }
  }
  endLine();
  packedRoom(pos + sendLengths.length);
  for (const length of sendLengths) __packedScratch[pos++] = length;
  __packedScratch[0] = lines;
  __packedScratch[1] = sendLengths.length;
  return { text: sendText + runText, records: __packedScratch.subarray(0, pos), callbacks };
}

// ---- lines ----
// Offsets are bytes of the line's UTF-8 text; the text searches find their
// target by string and turn its position into bytes.
function __utf8ByteLength(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const unit = s.charCodeAt(i);
    if (unit < 0x80) {
      n += 1;
    } else if (unit < 0x800) {
      n += 2;
    } else if (unit >= 0xd800 && unit <= 0xdbff) {
      n += 4;
      i++;
    } else {
      n += 3;
    }
  }
  return n;
}

// The line in flight (number null) or a numbered line of the main pane. A
// handle holds only its number.
class Line {
  _lineNumber: number | null;
  constructor(lineNumber: number | null) {
    this._lineNumber = lineNumber;
  }
  get _isCurrent(): boolean {
    return this._lineNumber === null;
  }
  _splice(text: StyledTextImpl, begin: unknown, end: unknown, options: unknown): void {
    const { runs, callbacks } = __styled_splice_args(text, options);
    if (this._isCurrent) op_korvel_splice(runs, begin, end, callbacks);
    else op_korvel_line_splice(this._lineNumber, runs, begin, end, callbacks);
  }
  insert(text: unknown, begin: unknown, end: unknown = begin, options: any = {}): void {
    if (__isStyled(text)) return this._splice(text, begin, end, options);
    const fg = options.fg || null;
    const bg = options.bg || null;
    if (this._isCurrent) op_korvel_insert(text, begin, end, fg, bg);
    else op_korvel_line_insert(this._lineNumber, text, begin, end, fg, bg);
  }
  replaceAt(text: unknown, begin: unknown, end: unknown): void {
    if (__isStyled(text)) return this._splice(text, begin, end, {});
    if (this._isCurrent) op_korvel_replace(text, begin, end);
    else op_korvel_line_replace(this._lineNumber, text, begin, end);
  }
  highlightAt(begin: unknown, end: unknown, options: any = {}): void {
    const fg = options.fg || null;
    const bg = options.bg || null;
    if (this._isCurrent) op_korvel_highlight(begin, end, fg, bg);
    else op_korvel_line_highlight(this._lineNumber, begin, end, fg, bg);
  }
  removeAt(begin: unknown, end: unknown): void {
    if (this._isCurrent) op_korvel_remove(begin, end);
    else op_korvel_line_remove(this._lineNumber, begin, end);
  }
  _find(str: string): [number, number] | null {
    const text = this.text;
    const at = text.indexOf(str);
    if (at < 0) return null;
    const begin = __utf8ByteLength(text.slice(0, at));
    return [begin, begin + __utf8ByteLength(str)];
  }
  replace(oldStr: string, newStr: unknown): boolean {
    const range = this._find(oldStr);
    if (range === null) return false;
    this.replaceAt(newStr, range[0], range[1]);
    return true;
  }
  highlight(str: string, options: any = {}): boolean {
    const range = this._find(str);
    if (range === null) return false;
    this.highlightAt(range[0], range[1], options);
    return true;
  }
  remove(str: string): boolean {
    const range = this._find(str);
    if (range === null) return false;
    this.removeAt(range[0], range[1]);
    return true;
  }
  gag(): void {
    if (this._isCurrent) op_korvel_gag();
  }
  redirect(pane: unknown): void {
    if (!this._isCurrent) return;
    const [nameId, name] = __korvel_pane_route_arg(pane);
    op_korvel_redirect(nameId, name);
  }
  copy(pane: unknown): void {
    if (!this._isCurrent) return;
    const [nameId, name] = __korvel_pane_route_arg(pane);
    op_korvel_copy(nameId, name);
  }
  get text(): string {
    if (this._isCurrent) return op_korvel_get_current_line();
    const text = op_korvel_buffer_get_text(this._lineNumber);
    return text === null ? "" : text;
  }
  get styles(): unknown {
    if (this._isCurrent) return op_korvel_get_current_line_styles();
    const styles = op_korvel_buffer_get_styles(this._lineNumber);
    return styles === null ? undefined : styles;
  }
  get number(): number {
    if (this._isCurrent) return op_korvel_get_current_line_number();
    return this._lineNumber as number;
  }
}

const line = new Line(null);
const buffer = {
  line(lineNumber: number): Line {
    return new Line(lineNumber);
  },
};
const capture = op_korvel_capture;

// ---- panes ----
interface PaneInfoWire {
  name: string;
  kind: "terminal" | "widgets";
  isMain: boolean;
  nameId: number | null;
  created?: boolean;
}

class Pane {
  _sessionId: number;
  _name: string;
  _kind: "terminal" | "widgets";
  _isMain: boolean;
  _nameId: number | null;
  created: boolean | undefined;
  constructor(sessionId: number, info: PaneInfoWire) {
    this._sessionId = sessionId;
    this._name = info.name;
    this._kind = info.kind;
    this._isMain = info.isMain;
    this._nameId = info.nameId;
    this.created = info.created;
  }
  get name(): string {
    return this._name;
  }
  get kind(): string {
    return this._kind;
  }
  get isMain(): boolean {
    return this._isMain;
  }
  echo(text: unknown, ...values: unknown[]): void {
    const arg = __styled_echo_arg(text, values);
    if (__isStyled(arg)) {
      const packed = __styled_echo_packed(arg);
      op_korvel_pane_echo_styled(this._sessionId, this._name, packed.text, packed.records, packed.callbacks);
    } else {
      op_korvel_pane_echo(this._sessionId, this._name, String(arg));
    }
  }
  clear(): void {
    op_korvel_pane_clear(this._sessionId, this._name);
  }
  close(): void {
    op_korvel_pane_close(this._sessionId, this._name);
  }
  split(direction: unknown, spec: unknown): Pane {
    return __korvel_pane_split(this._sessionId, this._name, direction, spec);
  }
}

const SPLIT_DIRECTIONS = ["left", "right", "top", "bottom"];

function __korvel_pane_split(sessionId: number, refName: string, direction: unknown, spec: unknown): Pane {
  if (typeof direction !== "string" || !SPLIT_DIRECTIONS.includes(direction)) {
    throw new TypeError('direction must be one of "left" | "right" | "top" | "bottom"');
  }
  if (spec === null || typeof spec !== "object" || typeof (spec as any).name !== "string") {
    throw new TypeError("spec must be an object of the form { name, width?, height?, terminal?, titleBar? }");
  }
  const s = spec as any;
  const info = op_korvel_pane_split(sessionId, refName, direction, {
    name: s.name,
    width: typeof s.width === "number" ? s.width : null,
    height: typeof s.height === "number" ? s.height : null,
    terminal: s.terminal === undefined ? null : Boolean(s.terminal),
    titleBar: typeof s.titleBar === "string" ? s.titleBar : null,
  });
  return new Pane(sessionId, info);
}

// The view of a session's panes: get, list and exists, and any other
// string key read as a pane lookup. "then" reads as undefined so that the
// view is never taken for a promise.
function __korvel_make_pane_registry(sessionId: number): object {
  const methods = {
    get(name: unknown): Pane | undefined {
      const info = op_korvel_pane_resolve(sessionId, String(name));
      return info === null || info === undefined ? undefined : new Pane(sessionId, info);
    },
    list(): Pane[] {
      return (op_korvel_pane_list(sessionId) as PaneInfoWire[]).map((info) => new Pane(sessionId, info));
    },
    exists(name: unknown): boolean {
      const info = op_korvel_pane_resolve(sessionId, String(name));
      return info !== null && info !== undefined;
    },
  };
  return new Proxy(methods, {
    get(target, key) {
      if (typeof key !== "string" || key === "then") return undefined;
      if (Object.prototype.hasOwnProperty.call(target, key)) return (target as any)[key];
      return target.get(key);
    },
  });
}

function __korvel_pane_route_arg(pane: unknown): [number, string] {
  if (pane instanceof Pane) {
    if (pane._sessionId !== op_korvel_get_current_session()) {
      throw new TypeError("a Pane belonging to another session cannot be used to route this session's lines");
    }
    return [pane._nameId === null ? -1 : pane._nameId, pane._name];
  }
  if (typeof pane === "string") return [-1, pane];
  throw new TypeError("expected a Pane or a pane name");
}

// ---- the api object ----

interface CreatorRecord {
  kind: string;
}

function __korvel_make_api(creator: CreatorRecord) {
  const creatorText = JSON.stringify(creator);
  const spec = __korvel_producer_spec(creator);
  // Resolved at first use: building an api object costs no host call.
  const creatorId = () => __korvel_creator_id(creatorText);
  const gmcp = makeGmcp();
  const automations = makeAutomationApi(creatorId, spec);
  return {
    get session(): Session {
      return getCurrentSession();
    },
    get id(): number {
      return getCurrentSession().id;
    },
    get mapper(): unknown {
      return (globalThis as Record<string, unknown>).mapper;
    },
    send,
    sendRaw,
    echo,
    reload,
    style,
    link,
    capture,
    line,
    buffer,
    vars,
    byName,
    getSessions,
    getProfile,
    getSettings,
    getDataDir,
    userAutomations,
    ...automations,
    createState(name?: unknown): object {
      const handleName = __korvel_require_handle_name("createState", name);
      const id = creatorId();
      __korvel_note_handle(id, spec, "state", handleName);
      return __korvel_make_state_producer(id, spec, handleName);
    },
    createEvent(name?: unknown): object {
      const handleName = __korvel_require_handle_name("createEvent", name);
      const id = creatorId();
      __korvel_note_handle(id, spec, "event", handleName);
      return __korvel_make_event_producer(id, handleName);
    },
    createProcedure(nameOrImpl?: unknown, maybeImpl?: unknown): object {
      const handleName = __korvel_require_handle_name("createProcedure", nameOrImpl);
      if (typeof maybeImpl !== "function") {
        throw new TypeError(
          "createProcedure() expects the implementation function: createProcedure((args, sender) => { ... })",
        );
      }
      const id = creatorId();
      __korvel_note_handle(id, spec, "procedure", handleName);
      __korvel_register_procedure(id, handleName, maybeImpl);
      return Object.freeze({});
    },
    createDerived(nameOrSource?: unknown, sourceOrCompute?: unknown, maybeCompute?: unknown): object {
      const handleName = __korvel_require_handle_name("createDerived", nameOrSource);
      if (typeof maybeCompute !== "function") throw new TypeError("createDerived() expects a compute function");
      const source = sourceOrCompute as any;
      if (source === null || typeof source !== "object" || typeof source.watch !== "function") {
        throw new TypeError("createDerived() expects a state consumer handle (something with .watch) as its source");
      }
      const id = creatorId();
      __korvel_note_handle(id, spec, "state", handleName);
      return __korvel_make_derived(id, spec, handleName, source, maybeCompute);
    },
    events,
    gmcp,
  };
}

export type KorvelCoreApi = ReturnType<typeof __korvel_make_api>;

// ---- globals ----
function installGlobal(name: string, value: unknown): void {
  Object.defineProperty(globalThis, name, { value, writable: false, enumerable: false, configurable: false });
}

installGlobal("__korvel_create_api", __korvel_make_api);
// Frozen by the engine once every extension has added its members: inline
// bodies are compiled against its member list.
installGlobal("__korvel_user_api", __korvel_make_api({ kind: "user" }));
installGlobal("__korvel_param_get", function (specifier: unknown, key: unknown): unknown {
  const value = op_korvel_param_get(specifier, key);
  return value === null ? undefined : value;
});
installGlobal("__korvel_store", __korvel_store);
installGlobal("__korvel_interop_consumer", __korvel_interop_consumer);
