// The transport behind `invoke`: the HTTP endpoint of the `ipc` scheme first,
// and the web view's message channel once the endpoint has failed outright.
// The shell replaces the placeholders with JSON literals: the run's invoke
// key and the system's name as strings, whether this web view serves its
// private schemes over https as a boolean.
(function () {
  "use strict";

  const invokeKey = __KESTREL_INVOKE_KEY__;
  const osName = __KESTREL_OS_NAME__;
  const useHttpsScheme = __KESTREL_HTTPS_SCHEME__;

  const bridge = window.__KESTREL_BRIDGE__;
  // Taken now, before any page script could replace it.
  const fetchEndpoint = window.fetch.bind(window);

  // Windows web views reach private schemes as http://NAME.localhost/, or
  // https:// where the web view asks for it; other platforms register NAME://
  // itself.
  function schemeUrl(path, scheme = "asset") {
    const encoded = encodeURIComponent(path);
    if (osName !== "windows") return `${scheme}://localhost/${encoded}`;
    return `${useHttpsScheme ? "https" : "http"}://${scheme}.localhost/${encoded}`;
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

  // The call's own headers, if any, as a plain object without Content-Type.
  // Most calls pass none, and a Headers object built for nothing is a
  // measurable share of the page side of a call.
  function callerHeaders(options) {
    const out = {};
    if (options && options.headers) {
      new Headers(options.headers).forEach((value, name) => {
        if (name !== "content-type") out[name] = value;
      });
    }
    return out;
  }

  function sendToEndpoint(call) {
    // Lower-case names, as callerHeaders gives them, so that ours replace
    // any the caller passed under the same names.
    const headers = callerHeaders(call.options);
    headers["content-type"] = call.payload.contentType;
    headers["kestrel-resolve-id"] = String(call.resolveId);
    headers["kestrel-reject-id"] = String(call.rejectId);
    headers["kestrel-invoke-key"] = invokeKey;

    fetchEndpoint(schemeUrl(call.command, "ipc"), {
      method: "POST",
      body: call.payload.body,
      headers,
    }).then(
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
        // A message that cannot be sent must still settle the call.
        try {
          sendAsMessage(call);
        } catch (sendError) {
          bridge.runCallback(call.rejectId, sendError);
        }
      }
    );
  }

  function sendAsMessage(call) {
    const { contentType, body } = call.payload;
    const headers = callerHeaders(call.options);
    headers["Content-Type"] = contentType;
    const head = JSON.stringify({
      command: call.command,
      resolveId: call.resolveId,
      rejectId: call.rejectId,
      invokeKey,
      options: { headers, endpointBlocked: true },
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
    // For page data that differs by system (the path separators).
    osName: { value: osName, enumerable: true },
    postMessage: { value: postMessage, enumerable: true },
    // Pages talk to the bridge directly (no isolating frame), so the entry
    // that `invoke` uses is the transport function itself.
    ipc: { value: postMessage, enumerable: true },
  });
})();
