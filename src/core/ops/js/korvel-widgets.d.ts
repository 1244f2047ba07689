// korvel:widgets -- TypeScript declarations  (GENERATED -- DO NOT EDIT)
//
// Rewritten at every launch. Declares the module `korvel:widgets` (the
// element factories and createWidget) and `korvel:widgets/jsx-runtime` (the
// automatic JSX runtime and the JSX namespace). The editor configuration
// sets the JSX mode "react-jsx" with the import source `korvel:widgets`.
// There are no intrinsic (string-tag) elements: JSX.IntrinsicElements is
// empty.

/// <reference path="korvel-core.d.ts" />

/** One piece of on-screen UI that can be nested or mounted; not inspectable from scripts. */
interface KorvelElement {
  /** Internal opaque brand. */
  readonly __korvelWidgetElement: true;
}
/** A number of pixels, "fill" (take all available space) or "shrink" (hug the contents). */
type WidgetLength = number | "fill" | "shrink";
/** A live store value, made by a store handle's bind(). */
interface KorvelStoreBinding<T = unknown> {
  readonly __korvelStoreBinding: number;
  readonly fallback?: string;
  readonly format?: string;
  readonly __type?: T;
}
/** An element, a text, or a binding (rendered as live text). */
type WidgetChild = KorvelElement | string | number | boolean | null | undefined | KorvelStoreBinding;
type WidgetChildren = WidgetChild | WidgetChild[];

declare module "korvel:widgets" {
  import type { Pane } from "korvel:core";

  export type Element = KorvelElement;
  export type Length = WidgetLength;
  export type Children = WidgetChildren;
  /** The value, or a binding: the prop follows the published value and repaints on each update, with no handler and no re-mount. */
  export type Bindable<T> = T | KorvelStoreBinding<T>;
  export type HorizontalAlign = "left" | "start" | "center" | "right" | "end";
  export type VerticalAlign = "top" | "start" | "center" | "bottom" | "end";
  /** The theme's named button styles. */
  export type ButtonVariant = "primary" | "secondary" | "subtle" | "link";
  export type ScrollDirection = "vertical" | "horizontal" | "both";
  /** The visible text (for a bare command link the command; an empty label falls back to the destination) and what clicking sends. */
  export interface MarkdownLink {
    label: string;
    url: string;
  }
  export interface CreateWidgetOptions {
    /** The pane to mount into; "main" is the main pane. Default: the main pane. */
    pane?: Pane | string;
  }

  export interface ColumnProps {
    width?: Bindable<WidgetLength>;
    height?: Bindable<WidgetLength>;
    /** Gap between children in pixels. */
    spacing?: Bindable<number>;
    /** Padding around the children in pixels. */
    padding?: Bindable<number>;
    children?: WidgetChildren;
  }
  export type RowProps = ColumnProps;
  export interface StackProps {
    width?: Bindable<WidgetLength>;
    height?: Bindable<WidgetLength>;
    /** Children stack front to back. */
    children?: WidgetChildren;
  }
  export interface ContainerProps {
    width?: Bindable<WidgetLength>;
    height?: Bindable<WidgetLength>;
    align_x?: HorizontalAlign;
    align_y?: VerticalAlign;
    /** A CSS colour. */
    background?: Bindable<string>;
    /** Only the first child is used. */
    children?: WidgetChildren;
  }
  export interface TextProps {
    /** A CSS colour. */
    color?: Bindable<string>;
    /** Pixels. */
    size?: Bindable<number>;
    /** Concatenated as the text. */
    children?: WidgetChildren;
  }
  export interface ProgressBarProps {
    /** Default 0. */
    min?: Bindable<number>;
    /** Default 100. */
    max?: Bindable<number>;
    /** Clamped to min..max; default 0. */
    value?: Bindable<number>;
    /** Colour of the track. */
    background?: Bindable<string>;
    /** Colour of the filled bar. */
    color?: Bindable<string>;
    width?: Bindable<WidgetLength>;
    height?: Bindable<WidgetLength>;
    /** Default false; width and height swap. */
    vertical?: boolean;
    /** A leaf: children are ignored. */
    children?: WidgetChildren;
  }
  export interface ButtonProps {
    width?: Bindable<WidgetLength>;
    height?: Bindable<WidgetLength>;
    /** Default "subtle". */
    variant?: ButtonVariant;
    onPress?: () => void;
    children?: WidgetChildren;
  }
  export interface TextEditorProps {
    /** Identity of the editing buffer; omitted, sibling editors are still kept apart. */
    id?: string;
    /** The starting text; edits in progress are kept; a script reload resets to it. */
    value?: string;
    /** Receives the full text on each edit, not on cursor or selection moves. */
    onChange?: (text: string) => void;
    placeholder?: string;
    /** Not bindable: when set, taller text scrolls; unset, the editor grows. */
    height?: WidgetLength;
    /** Pixels. */
    padding?: number;
    /** Pixels. */
    size?: number;
    /** A leaf. */
    children?: WidgetChildren;
  }
  export interface ModalProps {
    /** Called on a backdrop click; omitted, the backdrop blocks input but does not dismiss. */
    onDismiss?: () => void;
    /** Colour of the backdrop; default translucent black. */
    background?: Bindable<string>;
    /** The single child is the content box. */
    children?: WidgetChildren;
  }
  /** Props and children are ignored. */
  export interface MapViewProps {
    children?: WidgetChildren;
  }
  export interface ScrollableProps {
    width?: Bindable<WidgetLength>;
    height?: Bindable<WidgetLength>;
    /** Default "vertical". */
    direction?: ScrollDirection;
    /** Default "start"; "end" keeps the newest content in view. */
    anchor?: "start" | "end";
    /** Only the first child is used. */
    children?: WidgetChildren;
  }
  export interface MarkdownProps {
    /** Base text size in pixels, default 16; headings scale from it. The source itself cannot be bound. */
    size?: Bindable<number>;
    /**
     * Receives a clicked link's URL; default: send it to the current session as if typed.
     * A bracketed command such as <go north> is a link that sends it; [text](<command>) links a label to a command.
     */
    onLink?: (url: string) => void;
    /** Concatenated as the source. */
    children?: WidgetChildren;
  }

  export function Column(props?: ColumnProps, children?: WidgetChildren): KorvelElement;
  export function Row(props?: RowProps, children?: WidgetChildren): KorvelElement;
  export function Stack(props?: StackProps, children?: WidgetChildren): KorvelElement;
  export function Container(props?: ContainerProps, children?: WidgetChildren): KorvelElement;
  export function Text(props?: TextProps, children?: WidgetChildren): KorvelElement;
  export function ProgressBar(props?: ProgressBarProps, children?: WidgetChildren): KorvelElement;
  export function Scrollable(props?: ScrollableProps, children?: WidgetChildren): KorvelElement;
  export function Markdown(props?: MarkdownProps, children?: WidgetChildren): KorvelElement;
  export function Modal(props?: ModalProps, children?: WidgetChildren): KorvelElement;
  export function TextEditor(props?: TextEditorProps, children?: WidgetChildren): KorvelElement;
  export function Button(props?: ButtonProps, children?: WidgetChildren): KorvelElement;
  export function MapView(props?: MapViewProps, children?: WidgetChildren): KorvelElement;
  /** Puts a widget on screen or replaces the one mounted under the name; re-mounting keeps the enabled state and moves the widget when the pane changes. */
  export function createWidget(name: string, element: KorvelElement, options?: CreateWidgetOptions): void;
  export function removeWidget(name: string): void;
  /** In document order, exactly the links a Markdown widget shows for the source. */
  export function extractMarkdownLinks(source: string): MarkdownLink[];

  export interface WidgetsApi {
    Column: typeof Column;
    Row: typeof Row;
    Stack: typeof Stack;
    Container: typeof Container;
    Text: typeof Text;
    ProgressBar: typeof ProgressBar;
    Scrollable: typeof Scrollable;
    Markdown: typeof Markdown;
    Modal: typeof Modal;
    TextEditor: typeof TextEditor;
    Button: typeof Button;
    MapView: typeof MapView;
    createWidget: typeof createWidget;
    removeWidget: typeof removeWidget;
    extractMarkdownLinks: typeof extractMarkdownLinks;
  }
  const widgets: WidgetsApi;
  export default widgets;
}

declare module "korvel:widgets/jsx-runtime" {
  export function jsx(type: unknown, props: Record<string, unknown>, key?: unknown): KorvelElement;
  export function jsxs(type: unknown, props: Record<string, unknown>, key?: unknown): KorvelElement;
  export function Fragment(props: { children?: WidgetChildren }): KorvelElement;
  export namespace JSX {
    type Element = KorvelElement;
    interface IntrinsicElements {}
    interface ElementChildrenAttribute {
      children: {};
    }
  }
}
