// The `image` namespace: images held by the native side, by rid. Also the
// one place where "an image" as other namespaces take it (an Image, file
// bytes or a file path) becomes an image rid.
(function () {
  "use strict";

  const api = window.__KESTREL__;
  if (!api) return;
  const { invoke, Resource } = api.core;

  // Where the menu and tray namespaces find `withImageRid`. A registered
  // symbol keeps it out of the namespace's listed names.
  const IMAGE_RID_KEY = Symbol.for("kestrel.api.imageRid");

  // Tags rather than instanceof, so values made in another frame count too.
  function tagOf(value) {
    return Object.prototype.toString.call(value);
  }

  function isBytes(value) {
    return ArrayBuffer.isView(value) || tagOf(value) === "[object ArrayBuffer]" || Array.isArray(value);
  }

  // Bytes travel as an array of numbers: a view as the bytes it covers, an
  // array as it is. Anything else goes unchanged, so the native side
  // refuses it with its own argument text.
  function toNumbers(value) {
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    if (tagOf(value) === "[object ArrayBuffer]") return Array.from(new Uint8Array(value));
    if (Array.isArray(value)) return value.slice();
    return value;
  }

  // Replies read as raw bytes arrive as an ArrayBuffer; a mocked reply may
  // be any bytes value.
  function toUint8Array(value) {
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return isBytes(value) ? new Uint8Array(value) : value;
  }

  class Image extends Resource {
    // rgba: width × height × 4 bytes, row by row.
    static new(rgba, width, height) {
      return invoke("plugin:image|new", { rgba: toNumbers(rgba), width, height }).then((rid) => new Image(rid));
    }

    // The contents of a PNG or ICO file.
    static fromBytes(bytes) {
      return invoke("plugin:image|from_bytes", { bytes: toNumbers(bytes) }).then((rid) => new Image(rid));
    }

    static fromPath(path) {
      return invoke("plugin:image|from_path", { path }).then((rid) => new Image(rid));
    }

    // The pixels as a Uint8Array, RGBA row by row.
    rgba() {
      return invoke("plugin:image|rgba", { rid: this.rid }).then(toUint8Array);
    }

    // {width, height}
    size() {
      return invoke("plugin:image|size", { rid: this.rid });
    }
  }

  // Calls use(rid) with the rid of `image`: an Image gives its own; bytes
  // and a path string are made into an image first, closed again once
  // `use` has settled (whatever holds it keeps its own copy). Anything
  // else, null included, goes to `use` unchanged. Returns what `use` does.
  function withImageRid(image, use) {
    if (image instanceof Image) return use(image.rid);
    let made;
    if (typeof image === "string") made = Image.fromPath(image);
    else if (isBytes(image)) made = Image.fromBytes(image);
    else return use(image);
    return made.then((temporary) => {
      const closeTemporary = () => temporary.close().catch(() => {});
      return Promise.resolve()
        .then(() => use(temporary.rid))
        .finally(closeTemporary);
    });
  }

  const image = { Image };
  Object.defineProperty(image, IMAGE_RID_KEY, { value: withImageRid });
  Object.defineProperty(api, "image", { value: Object.freeze(image), enumerable: true });
})();
