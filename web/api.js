// The page's only way to the server: the JSON API of `iceray serve`.

// One client per tab: the server stops this tab's previous run when it starts a new one.
const clientId = (() => {
  let id = sessionStorage.getItem('iceray-client');
  if (!id) {
    id = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
    sessionStorage.setItem('iceray-client', id);
  }
  return id;
})();

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function reply(res) {
  const body = await res.json().catch(() => ({}));
  if (!res.ok) throw new ApiError(res.status, body.error || `HTTP ${res.status}`);
  return body;
}

export async function getJson(url) {
  return reply(await fetch(url, { cache: 'no-store' }));
}

// Starts a run of the scene (JSON with the scene file's keys, plus an "image" table).
export async function startRun(scene) {
  const res = await fetch('/api/runs', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Iceray-Client': clientId },
    body: JSON.stringify(scene),
  });
  return reply(res);
}

export function stopRun(id) {
  return fetch(`/api/runs/${id}`, { method: 'DELETE' });
}

export function runUrl(id, file, params = {}) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== null && v !== '') q.set(k, String(v));
  const s = q.toString();
  return `/api/runs/${id}/${file}${s ? `?${s}` : ''}`;
}

// Server-sent events of a run: onProgress(status) for each, onEnd(status) at the last.
export function follow(id, onProgress, onEnd) {
  const source = new EventSource(`/api/runs/${id}/events`);
  source.addEventListener('progress', (e) => onProgress(JSON.parse(e.data)));
  source.addEventListener('end', (e) => {
    source.close();
    onEnd(JSON.parse(e.data));
  });
  source.onerror = () => source.close();
  return source;
}
