// The native side of window.ipc, in an isolated world of the top frame:
// the page cannot see or replace this code, and location.href here is the
// document's real URL. The page world hands over the messages of one task,
// an array or a lone string. Each post starts with the number the backend
// gave this document when it opened the route, and the URL. A lone message
// goes out as one string, the number, the URL and the page's text, joined
// by line feeds (neither of the first two holds one); several go out as
// one array, the number and the URL first, then the page's strings.
//
// The native side answers each post with the replies it made while it
// handled those messages: a text, or an array of texts. A reply made later
// (a command that finishes on another thread, or after a dialog) travels on
// the document's standing request: an array of the number and the URL alone, posted
// when the route opens and again each time it comes back with replies.
// Replies, from either, go on to the page world as they came, and its side
// runs the callback each names. A standing request answered with nothing
// (undefined) is not renewed: the native side has let go of this document,
// until the backend opens the route for it again.
//
// Messages wait until the backend opens the route for this document. It
// does so only in the web views it made itself: popups that the engine
// opens get the opener's scripts as well, and must not speak for it. In a
// popup the backend shuts the route instead, and each message, waiting or
// later, goes back to the page world as refused, so no call stays pending.
//
// The page may dispatch the event this side listens to itself, with
// anything in it. What crosses is bounded as the native side bounds it
// (the backend writes its limits into this script): a batch longer than
// the page-world half ever sends, and a message over the size limit, go
// back to the page world as refused, with the reason, and never cross; the
// rest crosses in posts of at most that many messages and about that
// much text, so no one post makes the native side hold much more than
// one message's worth.
(() => {
  const handler = window.webkit.messageHandlers.kestrel;
  const BATCH_LIMIT = __KESTREL_BATCH_LIMIT__;
  const TEXT_LIMIT = __KESTREL_TEXT_LIMIT__;
  const TOO_LONG_TEXT = "more than " + BATCH_LIMIT + " messages in one batch";
  const TOO_LARGE_TEXT = "message is larger than " + TEXT_LIMIT + " bytes";
  const SHUT_TEXT = "no message route in this web view";
  const waiting = [];
  let state = "waiting"; // then "open" or "shut", for the document's life
  let number = ""; // this document's, from the backend

  const strings = (detail) => {
    if (typeof detail === "string") return [detail];
    return Array.isArray(detail) ? detail.filter((item) => typeof item === "string") : [];
  };
  const toPage = (name, detail) => document.dispatchEvent(new CustomEvent(name, { detail }));
  const answer = (replies) => {
    if (typeof replies === "string") {
      toPage("kestrel-ipc:reply", replies);
      return true;
    }
    const texts = strings(replies);
    if (texts.length > 0) toPage("kestrel-ipc:reply", texts);
    return Array.isArray(replies);
  };
  const ignore = () => false;
  const refuse = (text, bodies) => toPage("kestrel-ipc:refused", [text, ...bodies]);
  // One URL and its messages, as the native side reads them.
  const postOne = (url, bodies) =>
    handler
      .postMessage(bodies.length === 1 ? number + "\n" + url + "\n" + bodies[0] : [number, url, ...bodies])
      .then(answer, ignore);
  // Text length is counted in UTF-16 units here and in bytes natively,
  // which refuses what this count lets through too large.
  const post = (url, bodies) => {
    let part = [];
    let size = 0;
    for (const body of bodies) {
      if (body.length > TEXT_LIMIT) {
        refuse(TOO_LARGE_TEXT, [body]);
        continue;
      }
      if (part.length > 0 && size + body.length > TEXT_LIMIT) {
        postOne(url, part);
        part = [];
        size = 0;
      }
      part.push(body);
      size += body.length;
    }
    if (part.length > 0) postOne(url, part);
  };
  // One standing request at a time. A request the native side let go of is
  // made again when the document got a new number meanwhile: the engine
  // brought it back from its page cache.
  let standing = false;
  const stand = () => {
    const asked = number;
    standing = true;
    handler
      .postMessage([number, location.href])
      .then(answer, ignore)
      .then((renew) => {
        standing = false;
        if (renew || number !== asked) stand();
      });
  };

  document.addEventListener("kestrel-ipc:message", (event) => {
    const bodies = strings(event.detail);
    if (bodies.length === 0) return;
    if (bodies.length > BATCH_LIMIT) refuse(TOO_LONG_TEXT, bodies);
    else if (state === "open") post(location.href, bodies);
    else if (state === "shut") refuse(SHUT_TEXT, bodies);
    else waiting.push({ url: location.href, bodies });
  });
  Object.defineProperty(window, "__kestrelOpenRoute", {
    value: (documentNumber) => {
      if (state === "shut") return;
      // Again on an open route: the same document, or the same document
      // back from the page cache under a new number.
      number = String(documentNumber);
      if (state === "open") {
        if (!standing) stand();
        return;
      }
      state = "open";
      for (const { url, bodies } of waiting) post(url, bodies);
      waiting.length = 0;
      stand();
    },
  });
  Object.defineProperty(window, "__kestrelShutRoute", {
    value: () => {
      if (state !== "waiting") return;
      state = "shut";
      for (const { bodies } of waiting) refuse(SHUT_TEXT, bodies);
      waiting.length = 0;
    },
  });

  const announce = () => document.dispatchEvent(new CustomEvent("kestrel-ipc:ready"));
  document.addEventListener("kestrel-ipc:ping", announce);
  announce();
})();
