// korvel-core.d.ts: the types of the korvel:core script api.
//
// The program generates this file and rewrites it whenever a session starts,
// so edits to it are lost. Your own tsconfig.json beside your modules is
// created once and never overwritten. The map types (Mapper and the map
// records) come from the sibling declaration file of the mapper api, as
// global ambient types.

declare module "korvel:core" {
  /** The profile under which a session was opened. */
  export interface Profile {
    name?: string;
    subtext?: string;
  }

  /** Colours as "#rrggbb" strings, as the window resolved them. */
  export interface Palette {
    /** The 8 normal colours, then the 8 bright ones: black, red, green, yellow, blue, magenta, cyan, white. */
    ansi: string[];
    foreground: string;
    background: string;
    echo: string;
    warn: string;
    output: string;
    selection: string;
    inputBackground: string;
    /** Absent when the colour scheme defines none. */
    accent?: string;
  }

  export interface Settings {
    /** Separates several commands on one input line; empty turns splitting off. */
    commandSeparator: string;
    /** A line starting with it is sent as typed; empty turns it off. */
    rawLinePrefix: string;
    /** The scrollback's maximum line count. */
    scrollbackLength: number;
    terminalFontFamily: string;
    /** Pixels; the line height is the size times 1.25. */
    terminalFontSize: number;
    /** Columns; absent means lines wrap at the pane's width. */
    terminalLineLength?: number;
    /** The colour scheme's name. */
    theme: string;
    commandInputBehavior: "selectAllClearOnBlur" | "selectAll" | "clear";
    /** Absent until the window has sent the resolved palette, briefly after a session starts. */
    palette?: Palette;
  }

  export type SplitDirection = "left" | "right" | "top" | "bottom";
  export type TitleBarSpec = "normal" | "always-show";

  export interface PaneSpec {
    name: string;
    width?: number;
    height?: number;
    terminal?: boolean;
    titleBar?: TitleBarSpec;
  }

  export interface Pane {
    readonly name: string;
    readonly kind: string;
    readonly isMain: boolean;
    echo(text: string | StyledText): void;
    echo(strings: TemplateStringsArray, ...values: unknown[]): void;
    clear(): void;
    close(): void;
    split(direction: SplitDirection, spec: PaneSpec): Pane;
  }

  export interface PaneRegistry {
    get(name: string): Pane | undefined;
    list(): Pane[];
    exists(name: string): boolean;
  }

  export interface Session {
    readonly id: number;
    /** Read on every access; an empty object once the session has ended. */
    readonly profile: Profile;
    echo(text: string | StyledText): void;
    echo(strings: TemplateStringsArray, ...values: unknown[]): void;
    send(line: string): void;
    sendRaw(line: string): void;
    reload(): void;
    readonly mainPane: Pane;
    readonly panes: PaneRegistry;
    toString(): string;
  }

  /** A colour name, a role or "#rrggbb". */
  export type Color = string | { color: string; bold?: boolean };
  export interface LineColorOptions {
    fg?: Color;
    bg?: Color;
  }
  /** A styled span of a line; offsets are bytes of the line's UTF-8 text, end exclusive. */
  export interface StyleSpan {
    begin: number;
    end: number;
    fg: Color;
    bg: Color;
  }
  export interface LinkClick {
    shift: boolean;
    ctrl: boolean;
    alt: boolean;
  }
  export interface StyledText {
    readonly text: string;
  }
  export type StyleTag = (strings: TemplateStringsArray, ...values: unknown[]) => StyledText;
  export interface StyleBuilder extends StyleTag {
    (options: LineColorOptions): StyleBuilder;
  }

  export interface Line {
    insert(text: string | StyledText, begin: number, end?: number, options?: LineColorOptions): void;
    replaceAt(text: string | StyledText, begin: number, end: number): void;
    highlightAt(begin: number, end: number, options?: LineColorOptions): void;
    removeAt(begin: number, end: number): void;
    /** Replaces the first occurrence; whether it was found. */
    replace(oldStr: string, newStr: string): boolean;
    highlight(str: string, options?: LineColorOptions): boolean;
    remove(str: string): boolean;
    gag(): void;
    redirect(pane: Pane | string): void;
    copy(pane: Pane | string): void;
    readonly text: string;
    readonly styles: StyleSpan[];
    readonly number: number;
  }
  export interface Buffer {
    line(n: number): Line;
  }

  /** Out-of-band trees: a few well-known entries typed, everything else unknown. */
  export interface GmcpTree {
    Char?: {
      Vitals?: Record<string, unknown>;
      Status?: Record<string, unknown>;
      Name?: Record<string, unknown>;
      [key: string]: unknown;
    };
    Room?: { Info?: Record<string, unknown>; [key: string]: unknown };
    Comm?: { Channel?: Record<string, unknown>; [key: string]: unknown };
    [key: string]: unknown;
  }
  export interface MsdpTree {
    ROOM?: Record<string, unknown>;
    ROOM_VNUM?: unknown;
    REPORTABLE_VARIABLES?: unknown;
    [key: string]: unknown;
  }

  export type Matches = string[] & { groups?: Record<string, string> };
  export type InlineTemplate = string;
  export type TriggerPatterns = string | string[];
  export interface AliasOptions {
    name?: string;
    [key: string]: unknown;
  }
  export interface TriggerOptions {
    name?: string;
    [key: string]: unknown;
  }
  export interface TriggerDef extends TriggerOptions {
    patterns: TriggerPatterns;
    script: InlineTemplate | ((matches: Matches) => void);
  }
  export interface TimerOptions {
    name?: string;
    [key: string]: unknown;
  }
  export type KeySpec = string;
  export interface HotkeyOptions {
    name?: string;
    [key: string]: unknown;
  }
  export interface Alias {
    readonly name: string;
  }
  export interface Trigger {
    readonly name: string;
  }
  export interface Timer {
    readonly name: string;
  }
  export interface Hotkey {
    readonly name: string;
  }
  export interface AutomationRegistry<T> {
    get(name: string): T | undefined;
    list(): T[];
    exists(name: string): boolean;
  }
  export type ScriptLang = "javascript" | "typescript" | "text";
  export interface SavedAlias {
    name: string;
    [key: string]: unknown;
  }
  export interface SavedTrigger {
    name: string;
    [key: string]: unknown;
  }
  export interface SavedHotkey {
    name: string;
    [key: string]: unknown;
  }
  export interface SavedAutomationHandle {
    readonly name: string;
  }
  export interface SavedAutomationRegistry<T> {
    get(name: string): T | undefined;
    list(): T[];
  }
  export interface UserAutomations {
    readonly aliases: SavedAutomationRegistry<SavedAlias>;
    readonly triggers: SavedAutomationRegistry<SavedTrigger>;
    readonly hotkeys: SavedAutomationRegistry<SavedHotkey>;
  }

  export interface Gmcp {
    /** Whether GMCP is active on this session's connection. */
    readonly enabled: boolean;
    /** Calls back at once when GMCP is active, else once on the next "gmcp:ready". */
    onReady(callback: () => void): void;
    /** Sends a message; data is sent as JSON (an explicit null as "null"). */
    send(name: string, data?: unknown): void;
    /** Asks the server for a module (Core.Supports.Add); the version defaults to 1. */
    enableModule(name: string, version?: number): void;
    disableModule(name: string): void;
    /** Names messages whose payloads merge into the stored value instead of replacing it. */
    mergeKeys(...names: string[]): void;
  }

  export interface KorvelApi {
    readonly session: Session;
    readonly id: number;
    readonly mapper: unknown;
    send(line: string): void;
    sendRaw(line: string): void;
    echo(text: string | StyledText): void;
    echo(strings: TemplateStringsArray, ...values: unknown[]): void;
    reload(): void;
    readonly style: StyleBuilder;
    readonly link: (target: string | ((click: LinkClick) => void)) => StyleTag;
    capture(): void;
    readonly line: Line;
    readonly buffer: Buffer;
    readonly vars: Record<string, unknown>;
    byName(name: string): Session | undefined;
    getSessions(): Session[];
    getProfile(): Profile;
    getSettings(): Settings;
    getDataDir(): string;
    readonly userAutomations: UserAutomations;
    createAlias(patterns: TriggerPatterns, script: InlineTemplate | ((matches: Matches) => void), options?: AliasOptions): Alias;
    createTrigger(patterns: TriggerPatterns, script: InlineTemplate | ((matches: Matches) => void), options?: TriggerOptions): Trigger;
    createTriggers(definitions: Record<string, TriggerDef>): Record<string, Trigger>;
    createTimer(interval: number, script: InlineTemplate | (() => void), options?: TimerOptions): Timer;
    createHotkey(key: KeySpec, script: InlineTemplate | (() => void), options?: HotkeyOptions): Hotkey;
    readonly triggers: AutomationRegistry<Trigger>;
    readonly aliases: AutomationRegistry<Alias>;
    readonly timers: AutomationRegistry<Timer>;
    readonly hotkeys: AutomationRegistry<Hotkey>;
    createState(...args: unknown[]): unknown;
    createEvent(...args: unknown[]): unknown;
    createProcedure(...args: unknown[]): unknown;
    createDerived(...args: unknown[]): unknown;
    readonly events: { lookup(producer: string, name: string): unknown };
    readonly gmcp: Gmcp;
  }

  export const session: Session;
  export const id: number;
  export const mapper: unknown;
  export function send(line: string): void;
  export function sendRaw(line: string): void;
  export function echo(text: string | StyledText): void;
  export function echo(strings: TemplateStringsArray, ...values: unknown[]): void;
  export function reload(): void;
  export const style: StyleBuilder;
  export const link: KorvelApi["link"];
  export function capture(): void;
  export const line: Line;
  export const buffer: Buffer;
  export const vars: Record<string, unknown>;
  export function byName(name: string): Session | undefined;
  export function getSessions(): Session[];
  export function getProfile(): Profile;
  export function getSettings(): Settings;
  export function getDataDir(): string;
  export const userAutomations: UserAutomations;
  export const createAlias: KorvelApi["createAlias"];
  export const createTrigger: KorvelApi["createTrigger"];
  export const createTriggers: KorvelApi["createTriggers"];
  export const createTimer: KorvelApi["createTimer"];
  export const createHotkey: KorvelApi["createHotkey"];
  export const triggers: AutomationRegistry<Trigger>;
  export const aliases: AutomationRegistry<Alias>;
  export const timers: AutomationRegistry<Timer>;
  export const hotkeys: AutomationRegistry<Hotkey>;
  export const createState: KorvelApi["createState"];
  export const createEvent: KorvelApi["createEvent"];
  export const createProcedure: KorvelApi["createProcedure"];
  export const createDerived: KorvelApi["createDerived"];
  export const events: KorvelApi["events"];
  export const gmcp: Gmcp;
  const api: KorvelApi;
  export default api;
}

declare module "korvel:events/sys" {
  export const connect: { once(handler: (payload: {}) => void): void };
  export const disconnect: { once(handler: (payload: {}) => void): void };
  /** The final outgoing line. */
  export const send: { once(handler: (payload: { command: string }) => void): void };
  /** The line as received. */
  export const receive: { once(handler: (payload: { text: string }) => void): void };
}

declare module "korvel:events/map" {
  export const room: { once(handler: (payload: { areaId: string; roomNumber: number | null }) => void): void };
}

declare module "korvel:events/gmcp" {
  export const ready: { once(handler: (payload: {}) => void): void };
  export const closed: { once(handler: (payload: {}) => void): void };
}

declare module "korvel:events/msdp" {
  export const ready: { once(handler: (payload: {}) => void): void };
  export const closed: { once(handler: (payload: {}) => void): void };
}

declare module "korvel:state/gmcp" {
  import type { GmcpTree } from "korvel:core";
  const gmcp: { readonly value: GmcpTree };
  export default gmcp;
}

declare module "korvel:state/msdp" {
  import type { MsdpTree } from "korvel:core";
  const msdp: { readonly value: MsdpTree };
  export default msdp;
}
