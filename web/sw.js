// Keeps the game's files so that a later visit starts with no network. The game's own files are
// fetched under their build's version (?v=...): those are kept once and served from the copy; the
// page, its script, the manifest and build.json are asked of the network first (so a new build
// is seen on the next visit) and come from the copy only when the network fails. Requests to the
// game's API are never kept.
'use strict';
const VERSION = '__BUILD_VERSION__';
const CACHE = 'beltdrop-files';

self.addEventListener('install', (event) => { event.waitUntil(self.skipWaiting()); });
self.addEventListener('activate', (event) => { event.waitUntil(self.clients.claim()); });

// The page names what to keep once it has started; the files come from the HTTP cache where the
// first visit left them, so they are not downloaded twice. Copies of other builds go.
self.addEventListener('message', (event) => {
  const data = event.data || {};
  if (!Array.isArray(data.keep)) return;
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    for (const file of data.keep) {
      const url = new URL(file, self.registration.scope).href;
      if (await cache.match(url)) continue;
      try {
        const response = await fetch(url);
        if (response.ok) await cache.put(url, response);
      } catch (e) { /* kept on a later visit */ }
    }
    for (const request of await cache.keys()) {
      const v = new URL(request.url).searchParams.get('v');
      if (v && v !== data.version) await cache.delete(request);
    }
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || url.pathname.includes('/api/')) return;
  if (url.searchParams.has('v')) {
    event.respondWith((async () => {
      const cache = await caches.open(CACHE);
      const kept = await cache.match(request);
      if (kept) return kept;
      const response = await fetch(request);
      if (response.ok) cache.put(request, response.clone());
      return response;
    })());
    return;
  }
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    // The page's address may carry settings (?seed=...): its copy is kept without them.
    const key = request.mode === 'navigate' ? new URL('./', self.registration.scope).href : url.href;
    try {
      const response = await fetch(request, { cache: 'no-cache' });
      if (response.ok) cache.put(key, response.clone());
      return response;
    } catch (e) {
      const kept = await cache.match(key);
      if (kept) return kept;
      throw e;
    }
  })());
});
void VERSION;
