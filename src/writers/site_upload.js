// The upload form of the site's front page. A plain form cannot send the token as a header,
// so this script sends each chosen file as the body of POST /api/demos, then asks for its
// state until it has played or failed, and links its match. The token is kept in the
// browser's own storage for the next visit. Every text from the server is set as text.
"use strict";
(function () {
  var form = document.getElementById("upload");
  if (!form) return;
  var tokenField = form.querySelector("input[name=token]");
  var filesField = form.querySelector("input[name=files]");
  var list = document.getElementById("upload-states");
  var storageKey = "kettlewick-upload-token";
  try { tokenField.value = window.localStorage.getItem(storageKey) || ""; } catch (e) {}
  form.hidden = false;
  var missing = document.getElementById("upload-needs-script");
  if (missing) missing.hidden = true;

  function show(item, text, href) {
    while (item.lastChild !== item.firstChild) item.removeChild(item.lastChild);
    item.appendChild(document.createTextNode(": " + text));
    if (href) {
      item.appendChild(document.createTextNode(" "));
      var link = document.createElement("a");
      link.href = href;
      link.textContent = "open the match";
      item.appendChild(link);
    }
  }

  function answer(response) {
    return response.text().then(function (text) {
      var body = {};
      try { body = JSON.parse(text); } catch (e) { body = { error: "HTTP " + response.status }; }
      return { status: response.status, body: body };
    });
  }

  function follow(item, id) {
    fetch("/api/uploads/" + encodeURIComponent(id), { cache: "no-store" })
      .then(answer)
      .then(function (reply) {
        var body = reply.body;
        if (reply.status !== 200) return show(item, body.error || "HTTP " + reply.status);
        if (body.state === "played") return show(item, "played", body.match);
        if (body.state === "failed") return show(item, "failed: " + (body.error || ""));
        show(item, body.state);
        window.setTimeout(function () { follow(item, id); }, 400);
      })
      .catch(function () { show(item, "the site did not answer"); });
  }

  function send(file, token) {
    var item = document.createElement("li");
    var name = document.createElement("span");
    name.className = "file";
    name.textContent = file.name;
    item.appendChild(name);
    list.appendChild(item);
    show(item, "sending");
    fetch("/api/demos?name=" + encodeURIComponent(file.name), {
      method: "POST",
      headers: { "Authorization": "Bearer " + token, "Content-Type": "application/octet-stream" },
      body: file
    })
      .then(answer)
      .then(function (reply) {
        var body = reply.body;
        if (reply.status === 202) { show(item, body.state); return follow(item, body.id); }
        if (reply.status === 200 && body.state === "played") return show(item, "already in the archive", body.match);
        if (reply.status === 200) return show(item, "already in the archive, failed: " + (body.error || ""));
        show(item, body.error || "HTTP " + reply.status);
      })
      .catch(function () { show(item, "the site did not answer"); });
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var token = tokenField.value.trim();
    try { window.localStorage.setItem(storageKey, token); } catch (e) {}
    Array.prototype.forEach.call(filesField.files, function (file) { send(file, token); });
    filesField.value = "";
  });
})();
