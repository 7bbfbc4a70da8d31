// The `window`, `webview` and `webviewWindow` namespaces: objects that hold
// a label and send the commands of the `window` and `webview` groups with
// it, and listen to the shell's events of that window or web view.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api || !api.dpi || !api.event) return;
  const host = api[Symbol.for("kestrel.api.host")];
  const invoke = api.core.invoke;
  const { PhysicalPosition, PhysicalSize } = api.dpi;
  const { KestrelEvent } = api.event;

  // ---- replies ----------------------------------------------------------------

  const asIs = (value) => value;
  const toPosition = (value) => new PhysicalPosition(value);
  const toSize = (value) => new PhysicalSize(value);

  function toMonitor(monitor) {
    if (monitor === null || monitor === undefined) return null;
    return {
      name: monitor.name,
      position: toPosition(monitor.position),
      size: toSize(monitor.size),
      workArea: { position: toPosition(monitor.workArea.position), size: toSize(monitor.workArea.size) },
      scaleFactor: monitor.scaleFactor,
    };
  }

  const toMonitors = (list) => list.map(toMonitor);

  // ---- method tables ------------------------------------------------------------

  function snakeCase(name) {
    return name.replace(/[A-Z]/g, (letter) => "_" + letter.toLowerCase());
  }

  // Queries and actions that take nothing but the label: [method, command,
  // reply conversion].
  const WINDOW_QUERIES = [
    ["title", "title", asIs],
    ["innerPosition", "inner_position", toPosition],
    ["outerPosition", "outer_position", toPosition],
    ["innerSize", "inner_size", toSize],
    ["outerSize", "outer_size", toSize],
    ["scaleFactor", "scale_factor", asIs],
    ...[
      "isFullscreen",
      "isMinimized",
      "isMaximized",
      "isFocused",
      "isDecorated",
      "isResizable",
      "isMaximizable",
      "isMinimizable",
      "isClosable",
      "isVisible",
      "isEnabled",
      "isAlwaysOnTop",
    ].map((name) => [name, snakeCase(name), asIs]),
    ["theme", "theme", asIs],
    ["currentMonitor", "current_monitor", toMonitor],
    ["primaryMonitor", "primary_monitor", toMonitor],
    ["availableMonitors", "available_monitors", toMonitors],
    ["cursorPosition", "cursor_position", toPosition],
    ["startDragging", "start_dragging", asIs],
    ["toggleMaximize", "internal_toggle_maximize", asIs],
  ];

  // Setters and actions the group may implement later; each sends
  // plugin:window|<snake_case name> with {label, value}.
  const WINDOW_SETTERS = [
    "setTitle",
    "setSize",
    "setMinSize",
    "setMaxSize",
    "setPosition",
    "center",
    "minimize",
    "unminimize",
    "maximize",
    "unmaximize",
    "show",
    "hide",
    "close",
    "destroy",
    "setFocus",
    "requestUserAttention",
    "setAlwaysOnTop",
    "setAlwaysOnBottom",
    "setDecorations",
    "setShadow",
    "setFullscreen",
    "setResizable",
    "setMaximizable",
    "setMinimizable",
    "setClosable",
    "setEnabled",
    "setSkipTaskbar",
    "setContentProtected",
    "setVisibleOnAllWorkspaces",
    "setIcon",
    "setTheme",
    "setBackgroundColor",
    "setCursorIcon",
    "setCursorVisible",
    "setCursorGrab",
    "setCursorPosition",
    "setIgnoreCursorEvents",
    "setProgressBar",
    "setBadgeCount",
  ];

  const WEBVIEW_QUERIES = [
    ["position", "webview_position", toPosition],
    ["size", "webview_size", toSize],
    ["toggleDevtools", "internal_toggle_devtools", asIs],
  ];

  // The web view group's setters carry names of their own (the window
  // group already has `set_size`, `show`, ...): [method, command].
  const WEBVIEW_SETTERS = [
    ["setSize", "set_webview_size"],
    ["setPosition", "set_webview_position"],
    ["setFocus", "set_webview_focus"],
    ["show", "webview_show"],
    ["hide", "webview_hide"],
    ["close", "webview_close"],
    ["setZoom", "set_webview_zoom"],
    ["setBackgroundColor", "set_webview_background_color"],
    ["clearAllBrowsingData", "clear_browsing_data"],
  ];

  function defineMethod(proto, name, fn) {
    Object.defineProperty(proto, name, { value: fn, writable: true, configurable: true });
  }

  function addQueries(proto, group, table) {
    for (const [name, command, convert] of table) {
      defineMethod(proto, name, function () {
        return invoke(`plugin:${group}|${command}`, { label: this.label }).then(convert);
      });
    }
  }

  // table: [method, command] pairs; each sends {label, value}.
  function addSetters(proto, group, table) {
    for (const [name, wireName] of table) {
      const command = `plugin:${group}|${wireName}`;
      defineMethod(proto, name, function (value) {
        return invoke(command, { label: this.label, value });
      });
    }
  }

  // ---- events -------------------------------------------------------------------

  // Listens to several events with one handler; resolves with one function
  // that unlistens them all. If any listen fails, those made are undone.
  function listenAll(target, pairs) {
    const made = pairs.map(([event, handler]) => api.event.listen(event, handler, { target }));
    return Promise.allSettled(made).then((outcomes) => {
      const unlistens = outcomes.filter((o) => o.status === "fulfilled").map((o) => o.value);
      const failed = outcomes.find((o) => o.status === "rejected");
      const unlistenAll = () => Promise.all(unlistens.map((unlisten) => unlisten())).then(() => {});
      if (failed) return unlistenAll().then(() => Promise.reject(failed.reason));
      return unlistenAll;
    });
  }

  function withPayload(message, payload) {
    return { event: message.event, id: message.id, payload };
  }

  const DRAG_EVENTS = [
    [KestrelEvent.DRAG_ENTER, "enter"],
    [KestrelEvent.DRAG_OVER, "over"],
    [KestrelEvent.DRAG_DROP, "drop"],
    [KestrelEvent.DRAG_LEAVE, "leave"],
  ];

  // Members every labelled object has; `this.target()` names what its
  // listeners are registered for.
  const EVENT_HELPERS = {
    listen(event, handler) {
      return api.event.listen(event, handler, { target: this.target() });
    },
    once(event, handler) {
      return api.event.once(event, handler, { target: this.target() });
    },
    emit(event, payload) {
      return api.event.emit(event, payload);
    },
    emitTo(target, event, payload) {
      return api.event.emitTo(target, event, payload);
    },
    // The four drag-and-drop events, to one handler whose payload carries
    // `type`: "enter", "over", "drop" or "leave".
    onDragDropEvent(handler) {
      return listenAll(
        this.target(),
        DRAG_EVENTS.map(([event, type]) => [
          event,
          (message) => {
            const payload = Object.assign({ type }, message.payload);
            if (payload.position) payload.position = toPosition(payload.position);
            handler(withPayload(message, payload));
          },
        ])
      );
    },
  };

  const WINDOW_EVENT_HELPERS = {
    onResized(handler) {
      return this.listen(KestrelEvent.WINDOW_RESIZED, (m) => handler(withPayload(m, toSize(m.payload))));
    },
    onMoved(handler) {
      return this.listen(KestrelEvent.WINDOW_MOVED, (m) => handler(withPayload(m, toPosition(m.payload))));
    },
    // Focus and blur as one event whose payload says whether it is focused.
    onFocusChanged(handler) {
      return listenAll(this.target(), [
        [KestrelEvent.WINDOW_FOCUS, (m) => handler(withPayload(m, true))],
        [KestrelEvent.WINDOW_BLUR, (m) => handler(withPayload(m, false))],
      ]);
    },
    onScaleChanged(handler) {
      return this.listen(KestrelEvent.WINDOW_SCALE_FACTOR_CHANGED, (m) =>
        handler(withPayload(m, { scaleFactor: m.payload.scaleFactor, size: toSize(m.payload.size) }))
      );
    },
    onThemeChanged(handler) {
      return this.listen(KestrelEvent.WINDOW_THEME_CHANGED, handler);
    },
    // The window is told, not asked: the close goes ahead.
    onCloseRequested(handler) {
      return this.listen(KestrelEvent.WINDOW_CLOSE_REQUESTED, handler);
    },
  };

  function addHelpers(proto, helpers) {
    for (const [name, fn] of Object.entries(helpers)) defineMethod(proto, name, fn);
  }

  // ---- classes --------------------------------------------------------------------

  function holdLabel(self, label) {
    Object.defineProperty(self, "label", { value: label, enumerable: true });
  }

  class Window {
    constructor(label) {
      holdLabel(this, label);
    }
    target() {
      return { kind: "Window", label: this.label };
    }
  }
  addQueries(Window.prototype, "window", WINDOW_QUERIES);
  addSetters(Window.prototype, "window", WINDOW_SETTERS.map((name) => [name, snakeCase(name)]));
  addHelpers(Window.prototype, EVENT_HELPERS);
  addHelpers(Window.prototype, WINDOW_EVENT_HELPERS);

  class Webview {
    constructor(label, windowLabel = label) {
      holdLabel(this, label);
      Object.defineProperty(this, "windowLabel", { value: windowLabel, enumerable: true });
    }
    get window() {
      return new Window(this.windowLabel);
    }
    target() {
      return { kind: "Webview", label: this.label };
    }
  }
  addQueries(Webview.prototype, "webview", WEBVIEW_QUERIES);
  addSetters(Webview.prototype, "webview", WEBVIEW_SETTERS);
  addHelpers(Webview.prototype, EVENT_HELPERS);

  // A window and the web view of the same label: the window's methods, and
  // the web view's own queries.
  class WebviewWindow extends Window {
    target() {
      return { kind: "WebviewWindow", label: this.label };
    }
  }
  addQueries(WebviewWindow.prototype, "webview", WEBVIEW_QUERIES);

  // ---- functions ------------------------------------------------------------------

  function getCurrentWindow() {
    return new Window(host.labels().window);
  }

  function getAllWindows() {
    return invoke("plugin:window|get_all_windows").then((labels) => labels.map((label) => new Window(label)));
  }

  // Monitor and pointer queries made on behalf of this page's window; a
  // page with no current window gets a rejection, not an exception.
  const onCurrentWindow = (method) => () => Promise.resolve().then(() => getCurrentWindow()[method]());
  const currentMonitor = onCurrentWindow("currentMonitor");
  const primaryMonitor = onCurrentWindow("primaryMonitor");
  const availableMonitors = onCurrentWindow("availableMonitors");
  const cursorPosition = onCurrentWindow("cursorPosition");
  function monitorFromPoint(x, y) {
    return invoke("plugin:window|monitor_from_point", { x, y }).then(toMonitor);
  }

  function getCurrentWebview() {
    const labels = host.labels();
    return new Webview(labels.webview, labels.window);
  }

  function getAllWebviews() {
    return invoke("plugin:webview|get_all_webviews").then((list) =>
      list.map((entry) => new Webview(entry.label, entry.windowLabel))
    );
  }

  function getCurrentWebviewWindow() {
    return new WebviewWindow(host.labels().webview);
  }

  // Only web views that fill a window of their own label are both.
  function getAllWebviewWindows() {
    return invoke("plugin:webview|get_all_webviews").then((list) =>
      list.filter((entry) => entry.label === entry.windowLabel).map((entry) => new WebviewWindow(entry.label))
    );
  }

  const namespaces = {
    window: {
      Window,
      getCurrentWindow,
      getAllWindows,
      currentMonitor,
      primaryMonitor,
      monitorFromPoint,
      availableMonitors,
      cursorPosition,
    },
    webview: { Webview, getCurrentWebview, getAllWebviews },
    webviewWindow: { WebviewWindow, getCurrentWebviewWindow, getAllWebviewWindows },
  };
  for (const [name, namespace] of Object.entries(namespaces)) {
    Object.defineProperty(api, name, { value: Object.freeze(namespace), enumerable: true });
  }
})();
