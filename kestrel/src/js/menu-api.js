// The `menu` namespace: menus and menu items held by the native side. Each
// object holds its rid, its id and its kind; the menu group addresses an
// item as [rid, kind] and answers with [rid, id, kind], which becomes an
// object of the matching class again.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api || !api.image) return;
  const host = api[Symbol.for("kestrel.api.host")];
  const { invoke, Resource, Channel, SERIALIZE_TO_IPC } = api.core;
  const withImageRid = api.image[Symbol.for("kestrel.api.imageRid")];

  // The item kinds on the wire.
  const Kind = Object.freeze({
    Menu: "Menu",
    Submenu: "Submenu",
    MenuItem: "MenuItem",
    Check: "Check",
    Icon: "Icon",
    Predefined: "Predefined",
  });

  function call(command, args) {
    return invoke(`plugin:menu|${command}`, args);
  }

  // ---- wire values ----------------------------------------------------------

  // Filled in below, once the classes exist.
  const classOfKind = {};

  // [rid, id, kind] (or [rid, id] with the kind known) → an object; null
  // stays null.
  function fromReply(reply, kind) {
    if (reply === null || reply === undefined) return null;
    const [rid, id, replyKind = kind] = reply;
    const Class = classOfKind[replyKind];
    if (!Class) throw `unknown menu item kind: ${replyKind}`;
    return new Class(rid, id);
  }

  function isItem(value) {
    return value instanceof MenuItemBase;
  }

  // An existing item as [rid, kind]; anything else goes as it is, so the
  // native side refuses it with its own argument text.
  function ref(item) {
    return isItem(item) ? [item.rid, item.kind] : item;
  }

  // A window label from a Window (or anything with a label) or a string.
  function windowLabel(target) {
    return target !== null && typeof target === "object" && "label" in target ? target.label : target;
  }

  function taggedValue(value) {
    return value !== null && typeof value === "object" && typeof value[SERIALIZE_TO_IPC] === "function"
      ? value[SERIALIZE_TO_IPC]()
      : value;
  }

  // The class a plain-object item description makes. A description that
  // lists items is a submenu whatever else it names: any other class would
  // drop them.
  function classForOptions(options) {
    if ("items" in options) return Submenu;
    if ("item" in options) return PredefinedMenuItem;
    if ("checked" in options) return CheckMenuItem;
    if ("icon" in options) return IconMenuItem;
    return MenuItem;
  }

  function isDescription(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value) && !isItem(value);
  }

  // Turns items as a page passes them (one or an array; existing items,
  // [rid, kind] pairs or plain-object descriptions) into [rid, kind] pairs,
  // making the described items first. `made` collects what was made, so a
  // caller whose call fails can let it go.
  function itemRefs(items, made) {
    const list = Array.isArray(items) ? items : [items];
    const outcomes = list.map((item) => {
      if (!isDescription(item)) return Promise.resolve(ref(item));
      return create(classForOptions(item), item).then((created) => {
        made.push(created);
        return ref(created);
      });
    });
    return Promise.allSettled(outcomes).then((settled) => {
      const failed = settled.find((o) => o.status === "rejected");
      if (failed) throw failed.reason;
      return settled.map((o) => o.value);
    });
  }

  // The action channel of each item made here, so that an item let go of
  // takes its channel with it.
  const channelOf = new WeakMap();

  // Lets go of items made for a call that failed.
  function closeAll(items) {
    const closing = items.map((item) => {
      if (channelOf.has(item)) host.bridge().removeCallback(channelOf.get(item));
      return item.close().catch(() => {});
    });
    return Promise.all(closing).then(() => {});
  }

  // Sends `command` with the item refs of `items` in `args.items`; items
  // made on the way are closed again if the command fails.
  function withItems(items, send) {
    const made = [];
    return itemRefs(items, made)
      .then(send)
      .catch((error) => closeAll(made).then(() => Promise.reject(error)));
  }

  // Makes an item of `Class` from its options: `items` (see itemRefs),
  // `icon` (an image, see the image namespace; only an IconMenuItem shows
  // one, so only it is sent), `action` (called with the id of each
  // activated item, through a channel) and the rest as given.
  function create(Class, options = {}) {
    const { action, items, icon, ...rest } = options || {};
    const handler = typeof action === "function" ? new Channel((id) => action(id)) : null;
    const dropHandler = () => {
      if (handler) host.bridge().removeCallback(handler.id);
    };
    const made = [];
    const send = (wireOptions) => {
      const args = { kind: Class.kind, options: wireOptions };
      if (handler) args.handler = handler;
      return call("new", args).then((reply) => {
        const item = fromReply(reply, Class.kind);
        if (handler) channelOf.set(item, handler.id);
        return item;
      });
    };
    const withIcon = (wireOptions) =>
      icon === undefined || Class !== IconMenuItem
        ? send(wireOptions)
        : withImageRid(icon, (rid) => send({ ...wireOptions, icon: rid }));
    const itemsReady = items === undefined ? Promise.resolve(undefined) : itemRefs(items, made);
    return itemsReady
      .then((refs) => withIcon(refs === undefined ? rest : { ...rest, items: refs }))
      .catch((error) => {
        dropHandler();
        return closeAll(made).then(() => Promise.reject(error));
      });
  }

  // ---- classes ----------------------------------------------------------------

  class MenuItemBase extends Resource {
    constructor(rid, id) {
      super(rid);
      Object.defineProperty(this, "id", { value: id, enumerable: true });
    }
    get kind() {
      return this.constructor.kind;
    }
  }

  // Methods shared by several classes, added to each that has them.
  const TEXT = {
    text() {
      return call("text", { rid: this.rid, kind: this.kind });
    },
    setText(text) {
      return call("set_text", { rid: this.rid, kind: this.kind, text });
    },
  };

  const ENABLED = {
    isEnabled() {
      return call("is_enabled", { rid: this.rid, kind: this.kind });
    },
    setEnabled(enabled) {
      return call("set_enabled", { rid: this.rid, kind: this.kind, enabled });
    },
  };

  const ACCELERATOR = {
    // "CmdOrCtrl+Shift+S" style; null (or nothing) clears it.
    setAccelerator(accelerator) {
      return call("set_accelerator", { rid: this.rid, kind: this.kind, accelerator: accelerator ?? null });
    },
  };

  const CONTAINER = {
    append(items) {
      return withItems(items, (refs) => call("append", { rid: this.rid, kind: this.kind, items: refs }));
    },
    prepend(items) {
      return withItems(items, (refs) => call("prepend", { rid: this.rid, kind: this.kind, items: refs }));
    },
    insert(items, position) {
      return withItems(items, (refs) => call("insert", { rid: this.rid, kind: this.kind, items: refs, position }));
    },
    remove(item) {
      return call("remove", { rid: this.rid, kind: this.kind, item: ref(item) });
    },
    // The item that was there, or null.
    removeAt(position) {
      return call("remove_at", { rid: this.rid, kind: this.kind, position }).then((reply) => fromReply(reply));
    },
    items() {
      return call("items", { rid: this.rid, kind: this.kind }).then((list) => list.map((reply) => fromReply(reply)));
    },
    // The item with this id at any depth, or null.
    get(id) {
      return call("get", { rid: this.rid, kind: this.kind, id }).then((reply) => fromReply(reply));
    },
    // At `at` (a dpi position) in `window` (a Window or a label); at the
    // pointer in this page's window when they are left out.
    popup(at, window) {
      const args = { rid: this.rid, kind: this.kind };
      if (window !== undefined && window !== null) args.window = windowLabel(window);
      if (at !== undefined && at !== null) args.at = taggedValue(at);
      return call("popup", args);
    },
  };

  const NSAPP = {
    // Only meaningful on macOS; nothing happens here.
    setAsWindowsMenuForNSApp() {
      return call("set_as_windows_menu_for_nsapp", { rid: this.rid });
    },
    setAsHelpMenuForNSApp() {
      return call("set_as_help_menu_for_nsapp", { rid: this.rid });
    },
  };

  function addMethods(Class, ...groups) {
    for (const group of groups) {
      for (const [name, fn] of Object.entries(group)) {
        Object.defineProperty(Class.prototype, name, { value: fn, writable: true, configurable: true });
      }
    }
  }

  function defineKind(Class, kind) {
    Object.defineProperty(Class, "kind", { value: kind });
    classOfKind[kind] = Class;
  }

  class Menu extends MenuItemBase {
    // options: {id?, items?, action?}
    static new(options) {
      return create(Menu, options);
    }
    // The platform's usual menu bar.
    static default() {
      return call("create_default", {}).then((reply) => fromReply(reply, Kind.Menu));
    }
    // The bar of every window; resolves with the menu it replaced, or null.
    setAsAppMenu() {
      return call("set_as_app_menu", { rid: this.rid }).then((reply) => fromReply(reply, Kind.Menu));
    }
    // The bar of `window` (a Window or a label; this page's window when
    // left out); resolves with the menu it replaced, or null.
    setAsWindowMenu(window) {
      const args = { rid: this.rid };
      if (window !== undefined && window !== null) args.window = windowLabel(window);
      return call("set_as_window_menu", args).then((reply) => fromReply(reply, Kind.Menu));
    }
  }
  defineKind(Menu, Kind.Menu);
  addMethods(Menu, CONTAINER);

  class Submenu extends MenuItemBase {
    // options: {id?, text, enabled?, items?, action?}
    static new(options) {
      return create(Submenu, options);
    }
  }
  defineKind(Submenu, Kind.Submenu);
  addMethods(Submenu, CONTAINER, TEXT, ENABLED, NSAPP);

  class MenuItem extends MenuItemBase {
    // options: {id?, text, enabled?, accelerator?, action?}
    static new(options) {
      return create(MenuItem, options);
    }
  }
  defineKind(MenuItem, Kind.MenuItem);
  addMethods(MenuItem, TEXT, ENABLED, ACCELERATOR);

  class CheckMenuItem extends MenuItemBase {
    // options: {id?, text, enabled?, accelerator?, checked?, action?}
    static new(options) {
      return create(CheckMenuItem, options);
    }
    isChecked() {
      return call("is_checked", { rid: this.rid, kind: this.kind });
    }
    setChecked(checked) {
      return call("set_checked", { rid: this.rid, kind: this.kind, checked });
    }
  }
  defineKind(CheckMenuItem, Kind.Check);
  addMethods(CheckMenuItem, TEXT, ENABLED, ACCELERATOR);

  class IconMenuItem extends MenuItemBase {
    // options: {id?, text, enabled?, accelerator?, icon?, action?}
    static new(options) {
      return create(IconMenuItem, options);
    }
    // An Image, file bytes or a path; null removes the icon.
    setIcon(icon) {
      return withImageRid(icon ?? null, (rid) => call("set_icon", { rid: this.rid, kind: this.kind, icon: rid }));
    }
  }
  defineKind(IconMenuItem, Kind.Icon);
  addMethods(IconMenuItem, TEXT, ENABLED, ACCELERATOR);

  class PredefinedMenuItem extends MenuItemBase {
    // options: {item, text?}; item: "Separator", "Copy", "Quit", "About",
    // ... (the system carries the item out itself).
    static new(options) {
      return create(PredefinedMenuItem, options);
    }
  }
  defineKind(PredefinedMenuItem, Kind.Predefined);
  addMethods(PredefinedMenuItem, TEXT);

  const menu = { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem };
  Object.defineProperty(api, "menu", { value: Object.freeze(menu), enumerable: true });
})();
