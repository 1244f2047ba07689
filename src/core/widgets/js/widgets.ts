// The entry module of the korvel_widgets extension: it builds the widget
// surface that scripts import as "korvel:widgets" (one per creator) and
// copies the user's surface onto the inline script api. The only global it
// adds is __korvel_make_widgets.
//
// This text must stay 7-bit ASCII and imports nothing but the op module.

import * as __korvel_ops from "ext:core/ops";

type Op = (...args: any[]) => any;
const ops = __korvel_ops as unknown as Record<string, Op>;

const op_korvel_widget_create = ops.op_korvel_widget_create;
const op_korvel_widget_remove = ops.op_korvel_widget_remove;
const op_korvel_widget_isolate_token = ops.op_korvel_widget_isolate_token;
const op_korvel_widget_build_element_list = ops.op_korvel_widget_build_element_list;
const op_korvel_widget_push_element = ops.op_korvel_widget_push_element;
const op_korvel_widget_build_column = ops.op_korvel_widget_build_column;
const op_korvel_widget_build_container = ops.op_korvel_widget_build_container;
const op_korvel_widget_build_row = ops.op_korvel_widget_build_row;
const op_korvel_widget_build_stack = ops.op_korvel_widget_build_stack;
const op_korvel_widget_build_text = ops.op_korvel_widget_build_text;
const op_korvel_widget_build_progress_bar = ops.op_korvel_widget_build_progress_bar;
const op_korvel_widget_build_button = ops.op_korvel_widget_build_button;
const op_korvel_widget_build_scrollable = ops.op_korvel_widget_build_scrollable;
const op_korvel_widget_build_markdown = ops.op_korvel_widget_build_markdown;
const op_korvel_widget_build_modal = ops.op_korvel_widget_build_modal;
const op_korvel_widget_build_text_editor = ops.op_korvel_widget_build_text_editor;
const op_korvel_widget_build_map_view = ops.op_korvel_widget_build_map_view;
const op_korvel_widget_extract_markdown_links = ops.op_korvel_widget_extract_markdown_links;
const op_korvel_session_send = ops.op_korvel_session_send;
const op_korvel_get_current_session = ops.op_korvel_get_current_session;
const op_korvel_pane_resolve = ops.op_korvel_pane_resolve;
const op_korvel_get_settings = ops.op_korvel_get_settings;

function isBinding(v: unknown): boolean {
  return typeof v === "object" && v !== null && typeof (v as any).__korvelStoreBinding === "number";
}

function normalize(children: unknown): unknown[] {
  const list = children === undefined || children === null ? [] : Array.isArray(children) ? children : [children];
  return (list as unknown[]).flat(Infinity).filter((c) => c !== null && c !== undefined && c !== false);
}

function propsOr(props: unknown): object {
  return props ? (props as object) : {};
}

function textParts(children: unknown): unknown[] {
  return normalize(children).map((c) => (isBinding(c) ? c : String(c)));
}

function emptyText(): unknown {
  return op_korvel_widget_build_text({}, []);
}

function singleChild(children: unknown): unknown {
  const list = normalize(children);
  return list.length > 0 ? list[0] : emptyText();
}

function childList(children: unknown): unknown {
  const list = op_korvel_widget_build_element_list();
  for (const child of normalize(children)) op_korvel_widget_push_element(list, child);
  return list;
}

// A link sends the one command it shows: a destination that would become
// several commands is refused.
function sendLink(url: unknown): void {
  const text = String(url);
  const separator = (op_korvel_get_settings() as any)?.commandSeparator;
  if (/[\r\n]/.test(text) || (typeof separator === "string" && separator !== "" && text.includes(separator))) {
    throw new Error("widgets: a command link sends one command; '" + text + "' holds more than one");
  }
  op_korvel_session_send(op_korvel_get_current_session(), text);
}

function makeWidgets(creator: unknown): Record<string, unknown> {
  const creatorText = typeof creator === "string" ? creator : JSON.stringify(creator);
  const token = op_korvel_widget_isolate_token();

  function Column(props?: unknown, children?: unknown): unknown {
    return op_korvel_widget_build_column(childList(children), propsOr(props));
  }
  function Row(props?: unknown, children?: unknown): unknown {
    return op_korvel_widget_build_row(childList(children), propsOr(props));
  }
  function Stack(props?: unknown, children?: unknown): unknown {
    return op_korvel_widget_build_stack(childList(children), propsOr(props));
  }
  function Container(props?: unknown, children?: unknown): unknown {
    return op_korvel_widget_build_container(propsOr(props), singleChild(children));
  }
  function Text(props?: unknown, children?: unknown): unknown {
    return op_korvel_widget_build_text(propsOr(props), textParts(children));
  }
  function ProgressBar(props?: unknown): unknown {
    return op_korvel_widget_build_progress_bar(propsOr(props));
  }
  function Scrollable(props?: unknown, children?: unknown): unknown {
    return op_korvel_widget_build_scrollable(propsOr(props), singleChild(children));
  }
  function Markdown(props?: unknown, children?: unknown): unknown {
    const list = normalize(children);
    if (list.some(isBinding)) {
      throw new TypeError(
        "widgets: Markdown content cannot use store bindings -- render bound values with Text, or re-mount the widget from a watch()",
      );
    }
    const source = list.map((c) => String(c)).join("");
    const given = props ? (props as any).onLink : undefined;
    const onLink = given ? given : sendLink;
    // Only an object's own props are copied: spreading a string would make
    // one prop per character.
    const own = typeof props === "object" && props !== null ? props : {};
    return op_korvel_widget_build_markdown({ ...own, onLink }, source, token);
  }
  function Modal(props?: unknown, children?: unknown): unknown {
    return op_korvel_widget_build_modal(propsOr(props), singleChild(children), token);
  }
  function TextEditor(props?: unknown): unknown {
    if (props && isBinding((props as any).value)) {
      throw new TypeError(
        "widgets: TextEditor value cannot use a store binding -- pass a string and track edits via onChange",
      );
    }
    return op_korvel_widget_build_text_editor(propsOr(props), token);
  }
  function Button(props?: unknown, children?: unknown): unknown {
    const list = normalize(children);
    const label =
      list.length === 1 && typeof list[0] !== "string" && !isBinding(list[0])
        ? list[0]
        : op_korvel_widget_build_text({}, textParts(list));
    return op_korvel_widget_build_button(propsOr(props), label, token);
  }
  function MapView(): unknown {
    return op_korvel_widget_build_map_view();
  }
  function jsx(type: unknown, props?: unknown, _key?: unknown): unknown {
    // As with Markdown: a string is no object of props to copy key by key.
    const given = (typeof props === "object" && props !== null ? props : {}) as Record<string, unknown>;
    const copy: Record<string, unknown> = {};
    for (const k of Object.keys(given)) {
      if (k !== "children" && k !== "key") copy[k] = given[k];
    }
    if (typeof type !== "function") {
      throw new Error(
        "widgets: this JSX targeted korvel:widgets but the element type is not a korvel widget component -- third-party React JSX must set /** @jsxImportSource react */",
      );
    }
    return (type as Op)(copy, normalize(given.children));
  }
  function Fragment(_props?: unknown, children?: unknown): unknown {
    return children;
  }
  function paneTarget(options: unknown): number {
    const pane = options === undefined || options === null ? undefined : (options as any).pane;
    if (pane === undefined || pane === null) return -1;
    const session = op_korvel_get_current_session();
    let name: string;
    if (typeof pane === "string") {
      name = pane;
    } else if (typeof pane === "object" && typeof pane._name === "string" && typeof pane._sessionId === "number") {
      if (pane._sessionId !== session) {
        throw new TypeError("widgets: a Pane belonging to another session cannot host this session's widgets");
      }
      name = pane._name;
    } else {
      throw new TypeError("widgets: options.pane must be a Pane or a pane name");
    }
    const info = op_korvel_pane_resolve(session, name);
    if (info === null || info === undefined) throw new Error("widgets: no pane named '" + name + "'");
    return info.nameId;
  }
  function createWidget(name: unknown, element: unknown, options?: unknown): void {
    const root = Array.isArray(element) ? Column({}, element) : element;
    op_korvel_widget_create(creatorText, String(name), root, paneTarget(options));
  }
  function removeWidget(name: unknown): void {
    op_korvel_widget_remove(creatorText, String(name));
  }
  function extractMarkdownLinks(source: unknown): unknown {
    return op_korvel_widget_extract_markdown_links(String(source));
  }

  return {
    createWidget,
    removeWidget,
    extractMarkdownLinks,
    Column,
    Row,
    Stack,
    Container,
    Text,
    ProgressBar,
    Scrollable,
    Markdown,
    Modal,
    TextEditor,
    Button,
    MapView,
    jsx,
    jsxs: jsx,
    Fragment,
  };
}

Object.defineProperty(globalThis, "__korvel_make_widgets", {
  value: makeWidgets,
  writable: false,
  enumerable: false,
  configurable: false,
});

const userApi = (globalThis as any).__korvel_user_api;
if (userApi !== undefined && userApi !== null && !Object.isFrozen(userApi)) {
  const surface = makeWidgets({ kind: "user" });
  for (const member of [
    "createWidget",
    "removeWidget",
    "extractMarkdownLinks",
    "Column",
    "Row",
    "Stack",
    "Container",
    "Text",
    "ProgressBar",
    "Scrollable",
    "Markdown",
    "Modal",
    "TextEditor",
    "Button",
    "MapView",
  ]) {
    userApi[member] = surface[member];
  }
}
