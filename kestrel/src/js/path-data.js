// The path group's page data: the separators page helpers build paths with
// on this system ("/" and ":" here; "\\" and ";" on Windows).
Object.defineProperty(window.__KESTREL_BRIDGE__.plugins, "path", {
  value: Object.freeze({ sep: "/", delimiter: ":" }),
  enumerable: true,
});
