// The transport behind `invoke`: the HTTP endpoint of the `ipc` scheme first,
// and the web view's message channel once the endpoint has failed outright.
// The shell replaces the two placeholders with JSON string literals.
(function () {
  "use strict";

  const invokeKey = __KESTREL_INVOKE_KEY__;
  const osName = __KESTREL_OS_NAME__;

  const bridge = window.__KESTREL_BRIDGE__;
  // Taken now, before any page script could replace it.
  const fetchEndpoint = window.fetch.bind(window);

  // Windows web views reach private schemes as http://NAME.localhost/; other
  // platforms register NAME:// itself.
  function schemeUrl(path, scheme = "asset") {
    const encoded = encodeURIComponent(path);
    return osName === "windows"
      ? `http://${scheme}.localhost/${encoded}`
      : `${scheme}://localhost/${encoded}`;
  }

  // Set for the rest of this page's life by the first failed POST.
  let endpointBlocked = false;

  function mediaType(response) {
    const value = response.headers.get("Content-Type") || "";
    return value.split(";")[0].trim().toLowerCase();
  }

  function readBody(response) {
    switch (mediaType(response)) {
      case "application/json":
        return response.json();
      case "text/plain":
        return response.text();
      default:
        return response.arrayBuffer();
    }
  }

  function sendToEndpoint(call) {
    const headers = new Headers(call.options && call.options.headers);
    headers.set("Content-Type", call.payload.contentType);
    headers.set("Kestrel-Resolve-Id", String(call.resolveId));
    headers.set("Kestrel-Reject-Id", String(call.rejectId));
    headers.set("Kestrel-Invoke-Key", invokeKey);

    Promise.resolve()
      .then(() =>
        fetchEndpoint(schemeUrl(call.command, "ipc"), {
          method: "POST",
          body: call.payload.body,
          headers,
        })
      )
      .then(
        (response) => {
          const ok = response.headers.get("Kestrel-Status") === "ok";
          return readBody(response).then(
            (value) => bridge.runCallback(ok ? call.resolveId : call.rejectId, value),
            // An unreadable reply must still settle the call.
            (error) => bridge.runCallback(call.rejectId, String(error))
          );
        },
        (error) => {
          if (!endpointBlocked) {
            endpointBlocked = true;
            console.warn(
              "Kestrel: the IPC endpoint is unreachable (" +
                error +
                "); using the message channel for the rest of this page."
            );
          }
          sendAsMessage(call);
        }
      );
  }

  function messageHeaders(options, contentType) {
    const out = {};
    new Headers(options && options.headers).forEach((value, name) => {
      if (name !== "content-type") out[name] = value;
    });
    out["Content-Type"] = contentType;
    return out;
  }

  function sendAsMessage(call) {
    const { contentType, body } = call.payload;
    const head = JSON.stringify({
      command: call.command,
      resolveId: call.resolveId,
      rejectId: call.rejectId,
      invokeKey,
      options: { headers: messageHeaders(call.options, contentType), endpointBlocked: true },
    });
    // Raw bytes travel as an array of numbers; JSON bodies are spliced in as
    // they are, so both routes carry the same encoding.
    const args = typeof body === "string" ? body : JSON.stringify(Array.from(body));
    window.ipc.postMessage(head.slice(0, -1) + ',"args":' + args + "}");
  }

  // call: {command, resolveId, rejectId, payload: {contentType, body}, options}
  // where body is JSON text or a Uint8Array.
  function postMessage(call) {
    if (endpointBlocked) sendAsMessage(call);
    else sendToEndpoint(call);
  }

  Object.defineProperties(bridge, {
    schemeUrl: { value: schemeUrl, enumerable: true },
    postMessage: { value: postMessage, enumerable: true },
    // Pages talk to the bridge directly (no isolating frame), so the entry
    // that `invoke` uses is the transport function itself.
    ipc: { value: postMessage, enumerable: true },
  });
})();
