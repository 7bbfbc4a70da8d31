// Outward links (another origin, opened in a new tab or with Ctrl/Shift)
// go to the system's default handler instead of the web view.
(function () {
  "use strict";

  const OPENABLE_PROTOCOLS = new Set(["http:", "https:", "mailto:", "tel:"]);

  function firstLink(event) {
    for (const node of event.composedPath()) {
      if (typeof node.tagName === "string" && node.tagName.toUpperCase() === "A") return node;
    }
    return null;
  }

  // SVG links expose href and target as animated strings.
  function text(value) {
    if (typeof value === "string") return value;
    return value && typeof value.baseVal === "string" ? value.baseVal : "";
  }

  function parse(href) {
    try {
      return new URL(href, document.baseURI);
    } catch (_) {
      return null;
    }
  }

  // Opaque origins ("null", as for mailto: and tel:) equal nothing.
  function sameOrigin(url) {
    return url.origin !== "null" && url.origin === window.location.origin;
  }

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;

    const link = firstLink(event);
    if (!link) return;
    const href = text(link.href);
    if (!href) return;
    if (!(text(link.target) === "_blank" || event.ctrlKey || event.shiftKey)) return;

    const url = parse(href);
    if (!url || sameOrigin(url) || !OPENABLE_PROTOCOLS.has(url.protocol)) return;

    event.preventDefault();
    // Not awaited: a refusal (as on remote pages) stays the page's to see.
    window.__KESTREL_BRIDGE__.invoke("plugin:opener|open_url", { url: url.href });
  });
})();
