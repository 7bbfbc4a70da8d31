// The `tray` namespace: icons in the system tray, held by the native side by
// rid. The commands go to a `tray` plugin; a shell that registers none
// answers each with its text for an unknown plugin.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api || !api.image || !api.menu) return;
  const host = api[Symbol.for("kestrel.api.host")];
  const { invoke, Resource, Channel } = api.core;
  const withImageRid = api.image[Symbol.for("kestrel.api.imageRid")];
  const menuClasses = Object.values(api.menu);

  function call(command, args) {
    return invoke(`plugin:tray|${command}`, args);
  }

  // A menu of the menu namespace as [rid, kind]; anything else, null
  // included, goes as it is.
  function menuRef(menu) {
    return menuClasses.some((Class) => menu instanceof Class) ? [menu.rid, menu.kind] : menu;
  }

  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      Object.defineProperty(this, "id", { value: id, enumerable: true });
    }

    // options: {id?, icon?, menu?, tooltip?, title?, tempDirPath?,
    // iconAsTemplate?, menuOnLeftClick?, action?}. `icon` is an image as
    // the image namespace takes it; `action` gets every tray event, as the
    // native side sends it, through a channel.
    static new(options = {}) {
      const { action, icon, menu, ...rest } = options || {};
      const handler = new Channel((event) => {
        if (typeof action === "function") action(event);
      });
      const wire = { ...rest };
      if (menu !== undefined) wire.menu = menuRef(menu);
      const send = (wireOptions) =>
        call("new", { options: wireOptions, handler }).then(([rid, id]) => new TrayIcon(rid, id));
      const sent =
        icon === undefined ? send(wire) : withImageRid(icon, (rid) => send({ ...wire, icon: rid }));
      return sent.catch((error) => {
        host.bridge().removeCallback(handler.id);
        throw error;
      });
    }

    // The icon with this id (the reply is its rid), or null.
    static getById(id) {
      return call("get_by_id", { id }).then((rid) => (rid === null || rid === undefined ? null : new TrayIcon(rid, id)));
    }

    // Removes the icon with this id from the tray and from the page's
    // resources.
    static removeById(id) {
      return call("remove_by_id", { id });
    }

    // An Image, file bytes or a path; null removes the icon.
    setIcon(icon) {
      return withImageRid(icon ?? null, (rid) => call("set_icon", { rid: this.rid, icon: rid }));
    }

    // A Menu or Submenu; null removes the menu.
    setMenu(menu) {
      return call("set_menu", { rid: this.rid, menu: menuRef(menu ?? null) });
    }

    setTooltip(tooltip) {
      return call("set_tooltip", { rid: this.rid, tooltip: tooltip ?? null });
    }

    setTitle(title) {
      return call("set_title", { rid: this.rid, title: title ?? null });
    }

    setVisible(visible) {
      return call("set_visible", { rid: this.rid, visible });
    }

    setTempDirPath(path) {
      return call("set_temp_dir_path", { rid: this.rid, path: path ?? null });
    }

    setIconAsTemplate(asTemplate) {
      return call("set_icon_as_template", { rid: this.rid, asTemplate });
    }

    setShowMenuOnLeftClick(onLeft) {
      return call("set_show_menu_on_left_click", { rid: this.rid, onLeft });
    }
  }

  Object.defineProperty(api, "tray", { value: Object.freeze({ TrayIcon }), enumerable: true });
})();
