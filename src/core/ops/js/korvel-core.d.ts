// korvel-core.d.ts: the types of the korvel:core script api.
//
// The program generates this file and rewrites it whenever a session starts,
// so edits to it are lost. Your own tsconfig.json beside your modules is
// created once and never overwritten. The map types (Mapper and the map
// records) come from the sibling declaration file of the mapper api, as
// global ambient types.
/// <reference path="korvel-mapper.d.ts" />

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

  export interface PaneSpecBase {
    /** Case-insensitive, display case kept, per package; up to 64 printable characters. "main", "get", "list", "exists" and "then" are reserved. */
    name: string;
    /** Default true; false makes a widgets-only pane, on which echo and clear throw. */
    terminal?: boolean;
    /** Default "normal"; the one key that also applies to an existing pane, the main pane included. */
    titleBar?: TitleBarSpec;
  }
  /**
   * The starting size in pixels along the split axis; the user can change it later. A "height"
   * counts the pane's title bar too: with titleBar "normal" the bar shows only while the pane's
   * menu is open, and then takes its room from the content. A widget that must never be clipped
   * wants titleBar "always-show" (its content height then stays the same) or some room to spare.
   */
  export type PaneSpec<D extends SplitDirection = SplitDirection> = PaneSpecBase &
    (D extends "left" | "right" ? { width?: number; height?: never } : { height?: number; width?: never });

  export interface Pane {
    readonly name: string;
    readonly kind: "terminal" | "widgets";
    readonly isMain: boolean;
    /** True when the split that returned this handle created the pane. */
    readonly created?: boolean;
    echo(text: string | StyledText): void;
    echo(strings: TemplateStringsArray, ...values: unknown[]): void;
    clear(): void;
    close(): void;
    split<D extends SplitDirection>(direction: D, spec: PaneSpec<D>): Pane;
  }

  /** get, list and exists work on the own session only; split, close, echo and clear on any. */
  export interface PaneRegistryMethods {
    get(name: string): Pane | undefined;
    list(): Pane[];
    exists(name: string): boolean;
  }
  export type PaneRegistry = PaneRegistryMethods & { readonly [name: string]: Pane | undefined };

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

  /** An ANSI name (its bright variant) or a theme role, an exact colour, or an ANSI colour with its bold (bright) flag. */
  export type Color =
    | "black" | "red" | "green" | "yellow" | "blue" | "magenta" | "cyan" | "white"
    | "default" | "echo" | "output" | "warn"
    | { r: number; g: number; b: number }
    | { color: "black" | "red" | "green" | "yellow" | "blue" | "magenta" | "cyan" | "white"; bold: boolean };
  export interface LineColorOptions {
    fg?: Color;
    bg?: Color;
  }
  /** A styled span of a line. */
  export interface StyleSpan {
    /** Byte offset into the line's UTF-8 text, not a character count. */
    begin: number;
    /** Byte offset just after the span, not a character count. */
    end: number;
    fg: Color;
    bg: Color;
  }
  export interface LinkClick {
    shift: boolean;
    ctrl: boolean;
    alt: boolean;
  }
  /** Styled text made by style and link; interpolated into a plain template it becomes its text. */
  export interface StyledText {
    readonly __korvelStyled: true;
  }
  export type StyleTag = (strings: TemplateStringsArray, ...values: unknown[]) => StyledText;
  export interface StyleBuilder extends StyleTag {
    (options: LineColorOptions): StyleBuilder;
    fg(color: Color): StyleBuilder;
    bg(color: Color): StyleBuilder;
    readonly black: StyleBuilder;
    readonly red: StyleBuilder;
    readonly green: StyleBuilder;
    readonly yellow: StyleBuilder;
    readonly blue: StyleBuilder;
    readonly magenta: StyleBuilder;
    readonly cyan: StyleBuilder;
    readonly white: StyleBuilder;
    readonly default: StyleBuilder;
    readonly echo: StyleBuilder;
    readonly output: StyleBuilder;
    readonly warn: StyleBuilder;
    readonly bgBlack: StyleBuilder;
    readonly bgRed: StyleBuilder;
    readonly bgGreen: StyleBuilder;
    readonly bgYellow: StyleBuilder;
    readonly bgBlue: StyleBuilder;
    readonly bgMagenta: StyleBuilder;
    readonly bgCyan: StyleBuilder;
    readonly bgWhite: StyleBuilder;
  }

  /**
   * A line of output: the line a trigger is processing, or a numbered line
   * of the main pane. Offsets are byte offsets into the line's UTF-8 text;
   * the text searches (replace, highlight, remove) find their target by
   * string, the *At forms take byte offsets.
   */
  export interface Line {
    insert(text: string | StyledText, begin: number, end?: number, options?: LineColorOptions): void;
    replaceAt(text: string | StyledText, begin: number, end: number): void;
    highlightAt(begin: number, end: number, options?: LineColorOptions): void;
    removeAt(begin: number, end: number): void;
    /** Replaces the first occurrence; whether it was found. */
    replace(oldStr: string, newStr: string | StyledText): boolean;
    highlight(str: string, options?: LineColorOptions): boolean;
    remove(str: string): boolean;
    /** Hides the current line; nothing on a buffer line. */
    gag(): void;
    /**
     * Takes the current line out of the main view and delivers it to the pane
     * with its styling; later edits still apply and the last call wins. A Pane
     * of another session throws. Nothing on a buffer line.
     */
    redirect(pane: Pane | string): void;
    /** Delivers the current line to the pane as well as the main view; nothing on a buffer line. */
    copy(pane: Pane | string): void;
    /** The empty string for a buffer line outside the recent lines. */
    readonly text: string;
    /** Undefined for a buffer line outside the recent lines. */
    readonly styles: StyleSpan[] | undefined;
    /** For the current line, the number it is about to be assigned. */
    readonly number: number;
  }
  /** The session's recent-lines buffer: roughly the most recent 1000 lines. */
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

  /**
   * The captures of the pattern that fired: index 0 is the whole match, 1, 2, ... the groups in
   * order, named groups also by name. A group that matched nothing is "". With several patterns
   * only the fired pattern's groups are present.
   */
  export type Matches = string[] & { groups?: Record<string, string> };
  /**
   * A command template: "$1" to "$9" insert groups ("${10}" for group ten), "$name" and "${name}"
   * a named group, "$$" a dollar sign; an unknown or non-matching group inserts "".
   */
  export type InlineTemplate = string;
  /**
   * A template, or a function called with the matches; a string it returns is sent to the game as
   * a command (aliases apply to it). An alias that matches consumes the typed command unless its
   * handler calls capture(false).
   */
  export type AutomationScript = InlineTemplate | ((matches: Matches) => unknown);
  /**
   * A regular expression; a string is its source, never a literal text. A RegExp may carry the flags
   * i, m, s and u; any other flag (g, y, d, v) throws.
   */
  export type Pattern = RegExp | string;
  export interface TriggerPatterns {
    /** Tested against each incoming line's displayed text. */
    patterns?: Pattern[];
    /** Tested against the raw line before colour codes are removed. */
    rawPatterns?: Pattern[];
    /** Vetoes: when one matches, the trigger does not fire. */
    antiPatterns?: Pattern[];
  }
  export interface AliasOptions {
    /** The identity: creating another alias of this name replaces it. Default: the patterns joined by " | ". */
    name?: string;
    /** Create it only if no alias of this name was created as a singleton since the scripts loaded. */
    singleton?: boolean;
    /** Remove the alias after it fired this many times. */
    fireLimit?: number;
  }
  export interface TriggerOptions {
    /** Default: the patterns and raw patterns joined by " | ". */
    name?: string;
    /** Also test prompts, the partial line the game leaves waiting for input. Default false. */
    prompt?: boolean;
    /** Default true. */
    enabled?: boolean;
    singleton?: boolean;
    /** Remove the trigger after it fired this many times. */
    fireLimit?: number;
    /** Remove the trigger after it tested this many incoming lines, fired or not. */
    lineLimit?: number;
  }
  export interface TriggerDef extends TriggerPatterns {
    script: AutomationScript;
    prompt?: boolean;
    enabled?: boolean;
    singleton?: boolean;
    fireLimit?: number;
    lineLimit?: number;
  }
  export interface TimerOptions {
    /** Default: the interval, "ms: " and the callback's source. */
    name?: string;
    /** Milliseconds between fires. */
    intervalMs: number;
    /** Fire again every interval; default false: fire once. */
    repeat?: boolean;
    /** With repeat: remove the timer after this many fires. */
    fireLimit?: number;
  }
  /** A modifier key, in lower, upper or capitalised case ("ctrl", "CTRL", "Ctrl"). */
  export type ModifierName =
    | "ctrl" | "shift" | "alt" | "super"
    | Uppercase<"ctrl" | "shift" | "alt" | "super">
    | Capitalize<"ctrl" | "shift" | "alt" | "super">;
  export interface KeySpec {
    /**
     * The main key: one character ("h", "?"; case matters), a key name in any case ("F5", "ArrowUp",
     * "Escape", "Enter", "Space"), "Code(KeyH)" for the key at that place whatever the layout, or
     * "Character(h)". Any other text throws.
     */
    key: string;
    /** The modifier keys held with it; the hotkey fires only with exactly these held. */
    modifiers?: ModifierName[];
  }
  export interface HotkeyOptions {
    /** Default: the lower-cased modifiers, sorted, and the key, joined by "+" ("ctrl+shift+h"). */
    name?: string;
  }
  /** Reads ask the session each time; a handle does not keep its alias alive. */
  export interface Alias {
    readonly name: string;
    /** On a handle from createAlias: false when a singleton of this name was already created. */
    readonly created?: boolean;
    enabled: boolean;
    readonly pattern: string;
    delete(): void;
  }
  export interface Trigger {
    readonly name: string;
    readonly created?: boolean;
    enabled: boolean;
    /** The first of its patterns, "" when it has none. */
    readonly pattern: string;
    delete(): void;
  }
  export interface Timer {
    readonly name: string;
    /** Setting it starts or stops the timer; a restarted one-shot timer waits a full interval. */
    enabled: boolean;
    delete(): void;
  }
  export interface Hotkey {
    readonly name: string;
    /** Setting it binds or unbinds the key. */
    enabled: boolean;
    delete(): void;
  }
  /** What this script created: aliases and triggers as the session holds them, timers and hotkeys of this module. */
  export interface AutomationRegistry<T> {
    get(name: string): T | undefined;
    list(): string[];
    exists(name: string): boolean;
  }
  /** "js" and "ts" bodies run as code; "plaintext" ones are sent as a command template. */
  export type ScriptLang = "plaintext" | "js" | "ts";
  export interface SavedAlias {
    /** The regular expression matched against typed commands. */
    pattern: string;
    /** A command template, or code when language is "js" or "ts". */
    script?: string;
    /** Default true. */
    enabled?: boolean;
    /** Default "plaintext". */
    language?: ScriptLang;
    /** The folder that groups it in the automations window. */
    package?: string;
  }
  export interface SavedTrigger {
    /** Matched against each incoming line's displayed text. */
    patterns?: string[];
    /** Matched against the raw line before colour codes are removed. */
    rawPatterns?: string[];
    /** Vetoes: when one matches, the trigger does not fire. */
    antiPatterns?: string[];
    script?: string;
    enabled?: boolean;
    /** Also test prompts. Default false. */
    prompt?: boolean;
    language?: ScriptLang;
    package?: string;
  }
  export interface SavedHotkey {
    /** The main key, stored as given and matched by the command line in its own forms. */
    key: string;
    /** The modifier keys held with it. */
    modifiers?: string[];
    script?: string;
    enabled?: boolean;
    language?: ScriptLang;
    package?: string;
  }
  /** A snapshot of one saved automation; it writes only through update and delete. */
  export interface SavedAutomationHandle<Def> {
    readonly name: string;
    /** A copy of the snapshot. */
    def(): Def;
    /** Re-reads it from disk; false (snapshot kept) when it no longer exists. */
    refresh(): boolean;
    /**
     * Saves the current saved definition with the patch merged onto it, writing to disk and
     * reloading the server's other sessions; false when nothing changed.
     */
    update(patch: Partial<Def>): boolean;
    /** Removes it from disk and reloads the server's other sessions; true when it existed. */
    delete(): boolean;
  }
  export type SavedAliasHandle = SavedAutomationHandle<SavedAlias>;
  export type SavedTriggerHandle = SavedAutomationHandle<SavedTrigger>;
  export type SavedHotkeyHandle = SavedAutomationHandle<SavedHotkey>;
  /** Every write is saved to disk, takes effect in this session and reloads the server's other sessions. */
  export interface SavedAutomationRegistry<Def, Handle = SavedAutomationHandle<Def>> {
    /** Creates or replaces it whole. */
    save(name: string, def: Def): Handle;
    get(name: string): Handle | undefined;
    list(): string[];
    exists(name: string): boolean;
    delete(name: string): boolean;
  }
  /**
   * The user's saved aliases, triggers and hotkeys. Reads are a snapshot; not available to
   * sandboxed packages, since a saved automation runs outside any sandbox.
   */
  export interface UserAutomations {
    readonly aliases: SavedAutomationRegistry<SavedAlias, SavedAliasHandle>;
    readonly triggers: SavedAutomationRegistry<SavedTrigger, SavedTriggerHandle>;
    readonly hotkeys: SavedAutomationRegistry<SavedHotkey, SavedHotkeyHandle>;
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

  /** Stops a subscription; calling off() again has no effect. Subscriptions also end when the scripts reload. */
  export interface EventSubscription {
    off(): void;
  }
  /** A widget property bound to a store path; widgets accept it in place of a value. */
  export interface Binding<T = unknown> {
    readonly __korvelStoreBinding: number;
    readonly fallback?: string;
    readonly format?: string;
    /** Type only: the bound value's type. */
    readonly __korvelBindingValue?: T;
  }
  export interface BindOptions {
    /** Shown while the bound path is unpublished or null. */
    fallback?: unknown;
    /** A text template in which "{}" stands for the value; ignored where the property is not text. */
    format?: string;
  }
  type __KorvelDepth = [never, 0, 1, 2, 3];
  /** Dotted lookup paths into a state type, suggested four levels deep; any plain string is accepted. */
  export type StatePath<T, D extends number = 4> = [D] extends [never]
    ? never
    : T extends readonly unknown[]
      ? never
      : T extends object
        ? { [K in keyof T & string]: K | `${K}.${StatePath<T[K], __KorvelDepth[D]>}` }[keyof T & string]
        : never;
  /** The value type at a StatePath. */
  export type StateAt<T, P extends string> = P extends `${infer H}.${infer R}`
    ? H extends keyof T
      ? StateAt<T[H], R>
      : unknown
    : P extends keyof T
      ? T[P]
      : unknown;
  type __KorvelPathArg<T> = StatePath<T> | (string & {});

  /** A state this script publishes. */
  export interface StateHandle<T = unknown> {
    /** The live view of the published value; assigning publishes the whole value. */
    value: T;
    /** The value before your newest writes (read-only). */
    readonly previousValue: Readonly<T> | undefined;
    set(value: T): void;
    set<P extends __KorvelPathArg<T>>(path: P, value: P extends StatePath<T> ? StateAt<T, P> : unknown): void;
    bind<P extends __KorvelPathArg<T>>(path?: P, options?: BindOptions): Binding;
  }
  /** An event this script emits. */
  export interface EventHandle<T = unknown> {
    emit(payload: T): void;
  }
  /** A procedure this script implements. */
  export interface ProcedureHandle<A = unknown> {
    /** Type only: the procedure's argument type. */
    readonly __korvelProcedure?: A;
  }
  /** Another producer's state: read, watch and bind. */
  export interface StateConsumer<T = unknown> {
    readonly value: Readonly<T> | undefined;
    readonly previousValue: Readonly<T> | undefined;
    /**
     * Calls the handler after each write that touches the state (or the path), with the value then.
     * It is not called with the value the state has now: read `value` for that, for instance
     * `const show = (hp) => ...; show(vitals.value); vitals.watch(show);`.
     */
    watch(handler: (value: Readonly<T> | null) => void): EventSubscription;
    watch<P extends __KorvelPathArg<T>>(path: P, handler: (value: unknown) => void): EventSubscription;
    onWrite(handler: (path: string, value: unknown) => void): EventSubscription;
    onWrite<P extends __KorvelPathArg<T>>(path: P, handler: (path: string, value: unknown) => void): EventSubscription;
    bind<P extends __KorvelPathArg<T>>(path?: P, options?: BindOptions): Binding;
  }
  /** Another producer's event: subscribe. */
  export interface EventConsumer<T = unknown> {
    on(handler: (payload: Readonly<T>) => void): EventSubscription;
    /** The next payload. */
    once(): Promise<Readonly<T>>;
    once(handler: (payload: Readonly<T>) => void): EventSubscription;
  }
  /** Another producer's procedure: post to it (fire and forget). */
  export interface ProcedureConsumer<A = unknown> {
    post(args: A): void;
    readonly __korvelProcedure?: A;
  }
  /** A state recomputed from a source. */
  export interface DerivedHandle<T = unknown> {
    readonly value: Readonly<T> | undefined;
    bind<P extends __KorvelPathArg<T>>(path?: P, options?: BindOptions): Binding;
    /** Stops recomputing; the last published value stays readable. */
    off(): void;
  }
  /** The consumer type of a producer handle. */
  export type ConsumerOf<H> = H extends StateHandle<infer T>
    ? StateConsumer<T>
    : H extends DerivedHandle<infer T>
      ? StateConsumer<T>
      : H extends EventHandle<infer T>
        ? EventConsumer<T>
        : H extends ProcedureHandle<infer A>
          ? ProcedureConsumer<A>
          : never;
  /** The payload type of a handle: read-only for states and events, the argument type for procedures. */
  export type Payload<H> = H extends StateHandle<infer T> | StateConsumer<infer T> | DerivedHandle<infer T>
    ? Readonly<T>
    : H extends EventHandle<infer T> | EventConsumer<infer T>
      ? Readonly<T>
      : H extends ProcedureHandle<infer A> | ProcedureConsumer<infer A>
        ? A
        : never;

  export interface KorvelApi {
    readonly session: Session;
    readonly id: number;
    readonly mapper: Mapper;
    send(line: string): void;
    sendRaw(line: string): void;
    echo(text: string | StyledText): void;
    echo(strings: TemplateStringsArray, ...values: unknown[]): void;
    reload(): void;
    readonly style: StyleBuilder;
    readonly link: (target: string | ((click: LinkClick) => void)) => StyleTag;
    /**
     * In an alias handler: false lets the typed line through as well, true keeps
     * it captured even if another alias lets it through. No effect in a trigger
     * handler (line.gag() hides a line there).
     */
    capture(value: boolean): void;
    /** The line a trigger is processing; only meaningful inside a trigger handler. */
    readonly line: Line;
    readonly buffer: Buffer;
    /**
     * Variables shared by every script on this server, persisted across reloads and characters,
     * read and written as plain properties; stored as JSON, so only valid JSON types persist.
     */
    readonly vars: Record<string, any>;
    byName(name: string): Session | undefined;
    getSessions(): Session[];
    getProfile(): Profile;
    getSettings(): Settings;
    getDataDir(): string;
    readonly userAutomations: UserAutomations;
    createAlias(patterns: Pattern | Pattern[], script: AutomationScript, options?: AliasOptions): Alias;
    createTrigger(patterns: Pattern | TriggerPatterns, script: AutomationScript, options?: TriggerOptions): Trigger;
    /** One trigger per key, named by it; one that fails throws, and those made before it stay. */
    createTriggers(definitions: Record<string, TriggerDef>): Record<string, Trigger>;
    createTimer(options: TimerOptions, callback: () => void): Timer;
    createHotkey(keySpec: KeySpec, handler: () => unknown, options?: HotkeyOptions): Hotkey;
    readonly triggers: AutomationRegistry<Trigger>;
    readonly aliases: AutomationRegistry<Alias>;
    readonly timers: AutomationRegistry<Timer>;
    readonly hotkeys: AutomationRegistry<Hotkey>;
    /** A state published under its name; a top-level `export const x = createState()` is named x. */
    createState: <T = unknown>(name?: string) => StateHandle<T>;
    createEvent: <T = unknown>(name?: string) => EventHandle<T>;
    createProcedure: {
      <A = unknown>(implementation: (args: A, sender: string) => unknown): ProcedureHandle<A>;
      <A = unknown>(name: string, implementation: (args: A, sender: string) => unknown): ProcedureHandle<A>;
    };
    createDerived: {
      <S, T>(source: StateConsumer<S>, compute: (value: Readonly<S>) => T | undefined): DerivedHandle<T>;
      <S, T>(name: string, source: StateConsumer<S>, compute: (value: Readonly<S>) => T | undefined): DerivedHandle<T>;
    };
    /** Another producer's event by name: "sys", "map", "gmcp", "msdp", "user" or "korvel://owner/name". */
    readonly events: { lookup<T = unknown>(producer: string, name: string): EventConsumer<T> };
    readonly gmcp: Gmcp;
  }

  export const session: Session;
  export const id: number;
  export const mapper: Mapper;
  export function send(line: string): void;
  export function sendRaw(line: string): void;
  export function echo(text: string | StyledText): void;
  export function echo(strings: TemplateStringsArray, ...values: unknown[]): void;
  export function reload(): void;
  export const style: StyleBuilder;
  export const link: KorvelApi["link"];
  export function capture(value: boolean): void;
  export const line: Line;
  export const buffer: Buffer;
  export const vars: Record<string, any>;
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
  import type { EventConsumer } from "korvel:core";
  export const connect: EventConsumer<{}>;
  export const disconnect: EventConsumer<{}>;
  /** The final outgoing line after alias expansion and command splitting. */
  export const send: EventConsumer<{ command: string }>;
  /** The line as received, after triggers ran and before it is displayed. */
  export const receive: EventConsumer<{ text: string }>;
}

declare module "korvel:events/map" {
  import type { EventConsumer } from "korvel:core";
  export const room: EventConsumer<{ areaId: string; roomNumber: number | null }>;
}

declare module "korvel:events/gmcp" {
  import type { EventConsumer } from "korvel:core";
  export const ready: EventConsumer<{}>;
  export const closed: EventConsumer<{}>;
}

declare module "korvel:events/msdp" {
  import type { EventConsumer } from "korvel:core";
  export const ready: EventConsumer<{}>;
  export const closed: EventConsumer<{}>;
}

declare module "korvel:state/gmcp" {
  import type { GmcpTree, StateConsumer } from "korvel:core";
  const gmcp: StateConsumer<GmcpTree>;
  export { gmcp };
  export default gmcp;
}

declare module "korvel:state/msdp" {
  import type { MsdpTree, StateConsumer } from "korvel:core";
  const msdp: StateConsumer<MsdpTree>;
  export { msdp };
  export default msdp;
}
