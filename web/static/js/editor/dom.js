// Small helpers for the editor's page parts: elements and the server's
// JSON and file routes.
export function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) e.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
  return e;
}

// A POST of JSON (or of a raw body), throwing the server's error message.
export async function post(path, body, raw) {
  const res = await fetch(window.atlasmind.url(path), {
    method: 'POST',
    headers: raw ? {} : { 'Content-Type': 'application/json' },
    body: raw ? body : JSON.stringify(body),
  });
  if (!res.ok) {
    let message = res.statusText;
    try {
      message = (await res.json()).error || message;
    } catch (e) { /* not JSON */ }
    throw new Error(message);
  }
  return res;
}

export async function postJson(path, body, raw) {
  return (await post(path, body, raw)).json();
}
