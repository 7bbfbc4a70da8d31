// The `dpi` namespace: sizes and positions in logical or physical pixels.
// Replies of the shell are physical; a scale factor converts between the
// two. As command arguments each travels tagged with its unit, as
// {Logical: {...}} or {Physical: {...}}, so native code knows which it got.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api) return;
  const SERIALIZE_TO_IPC = api.core.SERIALIZE_TO_IPC;

  // Each type takes (a, b) or one object with the two named fields, as the
  // shell's replies give them.
  function pair(first, second, a, b) {
    return a !== null && typeof a === "object" ? [a[first], a[second]] : [a, b];
  }

  class LogicalSize {
    constructor(width, height) {
      [this.width, this.height] = pair("width", "height", width, height);
      this.type = "Logical";
    }
    toLogical() {
      return new LogicalSize(this.width, this.height);
    }
    // Physical pixels are whole pixels.
    toPhysical(scaleFactor) {
      return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
    }
    [SERIALIZE_TO_IPC]() {
      return { Logical: { width: this.width, height: this.height } };
    }
  }

  class PhysicalSize {
    constructor(width, height) {
      [this.width, this.height] = pair("width", "height", width, height);
      this.type = "Physical";
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
    toPhysical() {
      return new PhysicalSize(this.width, this.height);
    }
    [SERIALIZE_TO_IPC]() {
      return { Physical: { width: this.width, height: this.height } };
    }
  }

  class LogicalPosition {
    constructor(x, y) {
      [this.x, this.y] = pair("x", "y", x, y);
      this.type = "Logical";
    }
    toLogical() {
      return new LogicalPosition(this.x, this.y);
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor));
    }
    [SERIALIZE_TO_IPC]() {
      return { Logical: { x: this.x, y: this.y } };
    }
  }

  class PhysicalPosition {
    constructor(x, y) {
      [this.x, this.y] = pair("x", "y", x, y);
      this.type = "Physical";
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
    toPhysical() {
      return new PhysicalPosition(this.x, this.y);
    }
    [SERIALIZE_TO_IPC]() {
      return { Physical: { x: this.x, y: this.y } };
    }
  }

  // Either unit, for arguments that take both; travels as the one it holds.
  class Size {
    constructor(size) {
      this.size = size;
    }
    toLogical(scaleFactor) {
      return this.size.toLogical(scaleFactor);
    }
    toPhysical(scaleFactor) {
      return this.size.toPhysical(scaleFactor);
    }
    [SERIALIZE_TO_IPC]() {
      return this.size[SERIALIZE_TO_IPC]();
    }
  }

  class Position {
    constructor(position) {
      this.position = position;
    }
    toLogical(scaleFactor) {
      return this.position.toLogical(scaleFactor);
    }
    toPhysical(scaleFactor) {
      return this.position.toPhysical(scaleFactor);
    }
    [SERIALIZE_TO_IPC]() {
      return this.position[SERIALIZE_TO_IPC]();
    }
  }

  const dpi = { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition, Size, Position };
  Object.defineProperty(api, "dpi", { value: Object.freeze(dpi), enumerable: true });
})();
