// The page around the show: loads the WebAssembly build (threaded where the
// page is cross-origin isolated, else on one thread), the data files and the
// music, shows the frames on the canvas in step with what the listener hears,
// and takes the keys. ?test=... runs the browser tests' hooks instead.
'use strict';

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context2d = canvas.getContext('2d', { alpha: false });
const dataFiles = ['testrmxb.xm', 'clif.16', 'worms.16', 'loko.raw'];

// Threads: all the processor's where the page may share memory with workers.
const isolated = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
const cores = Math.max(1, navigator.hardwareConcurrency || 1);
const askedThreads = parseInt(params.get('threads') || '', 10);
const threads = isolated ? Math.min(64, Math.max(1, askedThreads > 0 ? askedThreads : cores)) : 1;

let M = null;            // the module
let picture = null;      // ImageData of the current size
let width = 320, height = 200;
let followWindow = false;
let sizeProblem = '';    // what was wrong with ?resolution

function note(text, ms) {
  $('note').textContent = text;
  clearTimeout(note.timer);
  if (ms) note.timer = setTimeout(() => { $('note').textContent = ''; }, ms);
}

function cover(html) {
  $('cover-text').innerHTML = html;
  $('cover').hidden = !html;
}

// Text from outside (the address, an error) as HTML that shows it as it is.
function escaped(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function fail(text) {
  cover('<b>The show cannot start</b>' + escaped(text));
  $('status').textContent = text;
  window.raydemoTest = { done: true, error: text };
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = resolve;
    s.onerror = () => reject(new Error('cannot load ' + src));
    document.head.appendChild(s);
  });
}

// --- Sizes -----------------------------------------------------------------

// Rounded down to what the renderer's blocks tile.
function tiled(w, h) {
  return [Math.min(8192, Math.max(4, w - w % 4)), Math.min(8192, Math.max(8, h - h % 8))];
}

// The page's module has at most 2 GiB: the frame's storage (some 160 bytes a
// pixel, with the sampler's) of a picture of this many pixels fits in it.
const maxPixels = 3840 * 2400;

function windowSize() {
  const stage = $('stage').getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  let [w, h] = tiled(Math.floor(stage.width * dpr), Math.floor(stage.height * dpr));
  if (w * h > maxPixels) {
    const k = Math.sqrt(maxPixels / (w * h));
    [w, h] = tiled(Math.floor(w * k), Math.floor(h * k));
  }
  return [w, h];
}

function setSize(w, h) {
  if (M && M._raydemo_set_size(w, h) !== 0) return false;
  width = w;
  height = h;
  canvas.width = w;
  canvas.height = h;
  picture = new ImageData(w, h);
  fitCanvas();
  return true;
}

// The picture scaled to the stage with its aspect kept: by a whole number of
// device pixels where that fits, else as large as fits.
function fitCanvas() {
  const stage = $('stage').getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  const fit = Math.min(stage.width * dpr / width, stage.height * dpr / height);
  const scale = fit >= 1 ? Math.floor(fit) : fit;
  canvas.style.width = (width * scale / dpr) + 'px';
  canvas.style.height = (height * scale / dpr) + 'px';
}

function chooseSize() {
  const r = params.get('resolution');
  if (r === 'window') {
    followWindow = true;
    return windowSize();
  }
  const m = /^(\d+)x(\d+)$/.exec(r || '');
  if (r !== null && r !== '') {
    const w = m ? parseInt(m[1], 10) : 0, h = m ? parseInt(m[2], 10) : 0;
    if (w >= 4 && h >= 8 && w <= 8192 && h <= 8192 && w % 4 === 0 && h % 8 === 0 && w * h <= maxPixels) {
      return [w, h];
    }
    sizeProblem = '?resolution=' + escaped(r) + ' is not a size the page renders: the width a multiple of 4 and '
      + 'the height of 8, up to 8192 a side and 3840 \u00d7 2400 pixels in all (what the page\'s memory '
      + 'holds). The show renders at 320 \u00d7 200.';
  }
  return [320, 200];
}

// --- The module and its data -------------------------------------------------

async function loadModule() {
  const variant = isolated && threads > 1 ? 'mt' : 'st';
  await loadScript('raydemo-' + variant + '.js');
  M = await createRaydemo({
    raydemoHelpers: threads - 1, print: console.log, printErr: console.error,
    onAbort: (what) => {
      if (player.ctx) player.ctx.suspend();
      player.playing = false;
      fail('the show stopped: ' + what);
    },
  });
  const files = await Promise.all(dataFiles.map(async (name) => {
    const r = await fetch(name);
    if (!r.ok) throw new Error('cannot load the data file "' + name + '" (' + r.status + ')');
    return [name, new Uint8Array(await r.arrayBuffer())];
  }));
  M.FS.mkdir('/data');
  for (const [name, bytes] of files) M.FS.writeFile('/data/' + name, bytes);
  // ?split=PIXELS: frames of that many pixels and more are split among the
  // threads (the default, as natively: 640 x 400).
  const split = parseFloat(params.get('split') || '');
  if (M._raydemo_start(threads, split >= 0 ? split : -1) !== 0) throw new Error(errorText());
}

// The module's memory as it is now (it may have grown, from any thread).
function heap() {
  const memory = M.wasmMemory || (M.asm && M.asm.memory);
  if (memory && M.HEAPU8.buffer !== memory.buffer) {
    M.HEAPU8 = new Uint8Array(memory.buffer);
    M.HEAPF32 = new Float32Array(memory.buffer);
  }
  return M;
}

function errorText() {
  const p = M._raydemo_error();
  const bytes = heap().HEAPU8;
  let end = p;
  while (bytes[end]) ++end;
  return new TextDecoder().decode(bytes.slice(p, end));
}

function show(pointer) {
  picture.data.set(heap().HEAPU8.subarray(pointer, pointer + width * height * 4));
  context2d.putImageData(picture, 0, 0);
}

// --- The music -----------------------------------------------------------------

// The whole show's music, decoded in slices so that the page stays responsive.
async function decodeMusic(keep16) {
  if (M._raydemo_music_load(keep16 ? 1 : 0) !== 0) {
    note(errorText() + '; the show runs on a silent clock', 8000);
  }
  const rate = M._raydemo_sample_rate();
  const chunks = [];
  let total = 0;
  for (;;) {
    const n = M._raydemo_music_decode(rate * 2);
    if (n <= 0) break;
    const h = heap();
    const l = M._raydemo_music_left() / 4, r = M._raydemo_music_right() / 4;
    chunks.push([h.HEAPF32.slice(l, l + n), h.HEAPF32.slice(r, r + n)]);
    total += n;
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return { rate, chunks, total };
}

const player = {
  ctx: null, buffer: null, source: null, startAt: 0, playing: false, paused: false, ended: false,

  // Within the click that starts the show: the audio context and the buffer.
  open(music) {
    this.ctx = new AudioContext({ sampleRate: music.rate });
    this.buffer = this.ctx.createBuffer(2, Math.max(1, music.total), music.rate);
    let at = 0;
    for (const [l, r] of music.chunks) {
      this.buffer.copyToChannel(l, 0, at);
      this.buffer.copyToChannel(r, 1, at);
      at += l.length;
    }
  },

  play() {
    if (this.source) this.source.disconnect();
    this.source = this.ctx.createBufferSource();
    this.source.buffer = this.buffer;
    this.source.connect(this.ctx.destination);
    this.startAt = this.ctx.currentTime + 0.05;
    this.source.start(this.startAt);
    this.playing = true;
    this.paused = false;
    this.ended = false;
    return this.ctx.resume();
  },

  // The sample the listener hears now: the context's time less what is
  // still on its way to the speakers.
  heardSample() {
    const latency = this.ctx.outputLatency || 0;
    return (this.ctx.currentTime - latency - this.startAt) * this.ctx.sampleRate;
  },

  setPaused(paused) {
    this.paused = paused;
    return paused ? this.ctx.suspend() : this.ctx.resume();
  },

  stop() {
    if (this.source) this.source.stop();
    this.playing = false;
    this.ended = true;
  },
};

// --- The show ------------------------------------------------------------------

const stats = { frames: 0, since: performance.now(), fps: 0, row: 0, heard: 0 };

function statusLine() {
  const t = threads === 1 ? '1 thread' : threads + ' threads';
  const why = isolated ? '' : ' (the page is not cross-origin isolated: one thread)';
  const fps = stats.fps ? ' \u00b7 ' + stats.fps.toFixed(1) + ' frames/s' : '';
  $('status').textContent = width + ' \u00d7 ' + height + ' \u00b7 ' + t + why + fps;
}

function frame() {
  if (!player.playing || player.paused) return;
  if (followWindow) {
    const [w, h] = windowSize();
    if (w !== width || h !== height) setSize(w, h);
  }
  const heard = player.heardSample();
  const row = M._raydemo_row_at_sample(heard);
  show(M._raydemo_frame(row));
  stats.row = row;
  stats.heard = heard;
  ++stats.frames;
  const now = performance.now();
  if (now - stats.since >= 1000) {
    stats.fps = stats.frames * 1000 / (now - stats.since);
    stats.frames = 0;
    stats.since = now;
    statusLine();
  }
  if (M._raydemo_ended()) {
    player.stop();
    $('pause').disabled = true;
    cover('<b>The end</b>Click to see the show again.');
    return;
  }
  schedule();
}

// One animation frame at a time, however often the show is paused and resumed.
let scheduled = false;
function schedule() {
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(() => {
    scheduled = false;
    frame();
  });
}

function togglePause() {
  if (!player.playing) return;
  const paused = !player.paused;
  player.setPaused(paused);
  $('pause').textContent = paused ? 'Resume' : 'Pause';
  note(paused ? 'Paused: Space resumes' : '', 0);
  document.title = paused ? 'raydemo (paused)' : 'raydemo';
  if (!paused) schedule();
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    $('stage').requestFullscreen().catch(() => note('Cannot switch full screen', 2500));
  }
}

function start(music) {
  if (!player.ctx) player.open(music);
  M._raydemo_restart();
  cover('');
  $('pause').disabled = false;
  $('pause').textContent = 'Pause';
  player.play();
  note('Space pauses, F11 switches full screen', 2500);
  schedule();
}

// A picture of the show while it waits for the click: a row of the golden
// ring, rendered by the show itself (the show starts again from its
// beginning on the click).
function poster() {
  M._raydemo_rows_begin(304, 304, 1);
  const p = M._raydemo_rows_next();
  if (p) show(p);
}

async function main() {
  const [w, h] = chooseSize();
  setSize(w, h);
  statusLine();
  await loadModule();
  if (!setSize(w, h)) setSize(320, 200);
  statusLine();
  poster();
  const waiting = '<b>Click to start the show</b>Browsers play sound only after a click on the page.'
    + (sizeProblem ? '<p>' + sizeProblem + '</p>' : '');
  cover(waiting + '<p>The music is being prepared&hellip;</p>');
  const music = await decodeMusic(false);
  cover(waiting);
  window.raydemoReady = true;
  $('cover').addEventListener('click', () => start(music));
  $('pause').addEventListener('click', togglePause);
}

// --- Keys and the window --------------------------------------------------------

$('full').addEventListener('click', toggleFullscreen);
window.addEventListener('keydown', (e) => {
  if (e.key === ' ' || e.code === 'Space') {
    e.preventDefault();
    togglePause();
  } else if (e.key === 'F11') {
    e.preventDefault();
    toggleFullscreen();
  } else if (e.key === 'Escape' && document.fullscreenElement) {
    document.exitFullscreen();
  }
});
window.addEventListener('resize', fitCanvas);
document.addEventListener('fullscreenchange', () => setTimeout(fitCanvas, 0));

// --- Test hooks --------------------------------------------------------------------

function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

async function sha256(bytes) {
  const copy = bytes.buffer instanceof ArrayBuffer ? bytes : bytes.slice();
  const d = new Uint8Array(await crypto.subtle.digest('SHA-256', copy));
  return Array.from(d, (b) => b.toString(16).padStart(2, '0')).join('');
}

// ?test=rows&first=F&last=L&step=S&pick=a,b,...: the frames of --rows F:L:S,
// each frame's RGB bytes by their SHA-256, the picked ones handed back whole
// (base64), with every frame's row.
async function testRows() {
  const first = parseFloat(params.get('first')), last = parseFloat(params.get('last'));
  const step = parseFloat(params.get('step'));
  const pick = new Set((params.get('pick') || '').split(',').filter((s) => s).map(Number));
  const frames = {}, rows = [], digests = [];
  const rgb = new Uint8Array(width * height * 3);
  let seconds = 0;
  M._raydemo_rows_begin(first, last, step);
  for (let n = 0; ; ++n) {
    const began = performance.now();
    const p = M._raydemo_rows_next();
    seconds += (performance.now() - began) / 1000;
    if (!p) break;
    const rgba = heap().HEAPU8.subarray(p, p + width * height * 4);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2];
    }
    rows.push(M._raydemo_rows_row());
    digests.push(await sha256(rgb));
    if (pick.has(n)) {
      frames[n] = base64(rgb);
      show(p);
    }
  }
  return { count: rows.length, frames, rows, digests, width, height, threads, seconds,
           fps: rows.length / seconds, memory: heap().HEAPU8.length };
}

// ?test=music&fps=F&frames=N: the row the clock gives at each of N frames of a
// capture at F frames a second, and the SHA-256 of the music decoded for
// them (16-bit stereo, little-endian).
async function testMusic() {
  const fps = parseFloat(params.get('fps')), count = parseInt(params.get('frames'), 10);
  const music = await decodeMusic(true);
  const rows = [];
  M._raydemo_restart();
  for (let n = 0; n < count; ++n) rows.push(M._raydemo_row_at_sample(Math.floor((2 * n * music.rate + fps) / (2 * fps))));
  const samples = Math.round(count * music.rate / fps);
  const held = M._raydemo_music_frames16();
  const p = M._raydemo_music_samples16();
  const bytes = heap().HEAPU8.slice(p, p + 4 * Math.min(samples, held));
  return { rows, samples, held, digest: await sha256(bytes), total: music.total, rate: music.rate };
}

async function runTest(kind) {
  const [w, h] = chooseSize();
  await loadModule();
  if (!setSize(w, h)) throw new Error('size not taken');
  statusLine();
  cover('');
  const result = kind === 'rows' ? await testRows() : await testMusic();
  result.isolated = isolated;
  result.done = true;
  window.raydemoTest = result;
}

const test = params.get('test');
(test ? runTest(test) : main()).catch((e) => fail(String(e && e.message || e)));

// What the tests read of the playing show.
window.raydemo = {
  state: () => ({
    ready: !!window.raydemoReady, playing: player.playing, paused: player.paused, ended: player.ended,
    row: stats.row, rowSample: stats.heard, heard: player.ctx ? player.heardSample() / player.ctx.sampleRate : 0,
    contextTime: player.ctx ? player.ctx.currentTime : 0, fps: stats.fps, width, height, threads, isolated,
  }),
};
