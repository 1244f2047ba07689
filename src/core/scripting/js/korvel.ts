// The entry module of the korvel_ops extension: it turns the host operations
// into the api that scripts import as "korvel:core" and that inline alias and
// trigger bodies see through `with (globalThis.__korvel_user_api)`.
//
// This text must stay 7-bit ASCII (extension modules are refused otherwise)
// and imports nothing but the op module. Sections of the api whose host
// operations are not built yet throw a "not available yet" error when used.

import * as __korvel_ops from "ext:core/ops";

type Op = (...args: any[]) => any;
const ops = __korvel_ops as unknown as Record<string, Op>;

// ---- op binding ----
const op_korvel_get_current_session = ops.op_korvel_get_current_session;
const op_korvel_get_session_character = ops.op_korvel_get_session_character;
const op_korvel_get_sessions = ops.op_korvel_get_sessions;
const op_korvel_session_echo = ops.op_korvel_session_echo;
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

// ---- parts of the api that are not built yet ----
function notAvailable(name: string): Error {
  return new Error("korvel: " + name + " is not available yet");
}

function unavailableFunction(name: string): (...args: unknown[]) => never {
  return function () {
    throw notAvailable(name);
  };
}

// An object whose every member throws on use. `then` reads as undefined so
// that awaiting it, or exporting it from a module, does not throw.
function unavailableObject(name: string): object {
  return new Proxy(Object.freeze({}), {
    get(_target, key) {
      if (typeof key === "symbol" || key === "then") return undefined;
      throw notAvailable(name + "." + key);
    },
  });
}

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
  echo(line: unknown, ..._values: unknown[]): void {
    if (isTemplateStrings(line)) throw notAvailable("styled echo");
    op_korvel_session_echo(this._id, String(line));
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
  get mainPane(): never {
    throw notAvailable("mainPane");
  }
  get panes(): never {
    throw notAvailable("panes");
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

// ---- the api object ----
const style = unavailableObject("style");
const link = unavailableFunction("link");
const capture = unavailableFunction("capture");
const line = unavailableObject("line");
const buffer = unavailableObject("buffer");
const vars = unavailableObject("vars");
const userAutomations = unavailableObject("userAutomations");
const events = unavailableObject("events");

interface CreatorRecord {
  kind: string;
}

function __korvel_make_api(creator: CreatorRecord) {
  // Kept for the creator-bound members (automations, interop), which act in
  // the creator's name once they are built.
  void JSON.stringify(creator);
  const gmcp = makeGmcp();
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
    createAlias: unavailableFunction("createAlias"),
    createTrigger: unavailableFunction("createTrigger"),
    createTriggers: unavailableFunction("createTriggers"),
    createTimer: unavailableFunction("createTimer"),
    createHotkey: unavailableFunction("createHotkey"),
    triggers: unavailableObject("triggers"),
    aliases: unavailableObject("aliases"),
    timers: unavailableObject("timers"),
    hotkeys: unavailableObject("hotkeys"),
    createState: unavailableFunction("createState"),
    createEvent: unavailableFunction("createEvent"),
    createProcedure: unavailableFunction("createProcedure"),
    createDerived: unavailableFunction("createDerived"),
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
installGlobal("__korvel_user_api", __korvel_make_api({ kind: "user" }));
installGlobal("__korvel_param_get", function (specifier: unknown, key: unknown): unknown {
  const value = op_korvel_param_get(specifier, key);
  return value === null ? undefined : value;
});
installGlobal("__korvel_store", unavailableObject("__korvel_store"));
installGlobal("__korvel_interop_consumer", unavailableObject("__korvel_interop_consumer"));
