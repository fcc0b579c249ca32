#pragma once

// The quality-control page around its data: plain HTML, CSS and script, nothing fetched. The
// records arrive as JSON in place of @DATA@; every name and message is put on the page as text
// (never as markup), and every link and picture address was percent-encoded by the renderer.
inline constexpr const char* kQualityPageTemplate = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src 'self' file: data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<title>ZD-9 quality control</title>
<style>
  body { font: 13px/1.35 sans-serif; margin: 16px; background: #15171c; color: #dde1e8; }
  h1 { font-size: 18px; margin: 0 0 8px; }
  #totals { margin: 0 0 12px; color: #aab2bf; }
  #totals b { color: #f0d98c; font-weight: 600; }
  #controls { margin: 0 0 10px; display: flex; gap: 16px; align-items: center; }
  #filter { width: 320px; padding: 4px 6px; background: #22252c; color: inherit; border: 1px solid #3a3f4a; }
  table { border-collapse: collapse; width: 100%; }
  th, td { padding: 4px 6px; border-bottom: 1px solid #2a2e36; vertical-align: top; text-align: left; }
  th { position: sticky; top: 0; background: #1d2027; cursor: pointer; user-select: none; white-space: nowrap; }
  th[aria-sort="ascending"]::after { content: " \25B2"; }
  th[aria-sort="descending"]::after { content: " \25BC"; }
  td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
  td.path { min-width: 180px; max-width: 320px; overflow-wrap: anywhere; }
  th small { font-weight: normal; color: #8b93a1; }
  tr.flagged td:first-child { border-left: 3px solid #e8612c; }
  .flag { display: inline-block; margin: 0 4px 2px 0; padding: 0 5px; border-radius: 3px; background: #5a1f12; color: #ffd2c2; white-space: nowrap; }
  .flag.fallback, .flag.little, .flag.deep { background: #4a3a10; color: #ffe9a8; }
  td.pictures { white-space: nowrap; }
  img { display: inline-block; width: 125px; height: 40px; background: #000; margin-right: 3px; }
  a { color: #8cc4f0; }
  .error { color: #ff9c8a; }
</style>
</head>
<body>
<h1>ZD-9 quality control</h1>
<div id="totals"></div>
<div id="controls">
  <input id="filter" type="search" placeholder="Filter: any text in a row">
  <label><input id="flaggedOnly" type="checkbox"> flagged only</label>
  <span id="shown"></span>
</div>
<table id="files">
<thead><tr>
  <th data-key="flags">Flags</th><th data-key="input">Input</th><th data-key="output">Output</th>
  <th data-key="duration">Duration</th><th data-key="rate">Rate</th><th data-key="channels">Ch</th>
  <th data-key="noise">Noise dBFS</th><th data-key="learnt">Learnt from</th><th data-key="reduction">Reduction dB</th>
  <th data-key="peakIn">Peak in</th><th data-key="peakOut">Peak out</th>
  <th data-key="follows" title="How closely what was removed rises and falls with the output: the correlation of their levels over 20 ms frames, -1 to 1. Noise keeps to its own level (near 0 or below); content taken for noise follows the output (towards 1)">Removed<br>follows output</th><th data-key="status">Status</th>
  <th data-key="pictures">Before / after / removed</th>
</tr></thead>
<tbody></tbody>
</table>
<script type="application/json" id="data">@DATA@</script>
<script>
"use strict";
const data = JSON.parse(document.getElementById("data").textContent);
const body = document.querySelector("#files tbody");
const number = (x, digits) => (x === null || x === undefined) ? "" : Number(x).toFixed(digits);
const time = s => { s = Math.round(s); const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
                    return (h ? h + ":" + String(m).padStart(2, "0") : m) + ":" + String(s % 60).padStart(2, "0"); };

const t = data.totals;
const totals = document.getElementById("totals");
const say = (label, value) => { const b = document.createElement("b"); b.textContent = value;
                                totals.append(label + " ", b, "   "); };
say("files", t.files); say("audio", (t.audioSeconds / 3600).toFixed(2) + " h"); say("ok", t.ok);
say("failed", t.failed); say("skipped", t.skipped); say("fallbacks", t.fallbacks); say("flagged", t.flagged);
say("CPU", time(t.cpuSeconds)); if (t.wallSeconds !== null) say("time taken", time(t.wallSeconds));

function cell(row, text, cls) { const td = document.createElement("td"); td.textContent = text; if (cls) td.className = cls; row.append(td); return td; }
function link(row, text, href) {
  const td = cell(row, "", "path");
  if (href) { const a = document.createElement("a"); a.href = href; a.textContent = text; td.append(a); } else td.textContent = text;
}

// Names are shown below the folder all inputs (and all outputs) share, named in the header.
function sharedFolder(names) {
  if (!names.length) return "";
  let shared = names[0].slice(0, names[0].lastIndexOf("/") + 1);
  for (const n of names) while (shared && !n.startsWith(shared)) shared = shared.slice(0, shared.slice(0, -1).lastIndexOf("/") + 1);
  return shared;
}
const inputFolder = sharedFolder(data.files.map(f => f.input)), outputFolder = sharedFolder(data.files.map(f => f.output));
for (const [key, folder] of [["input", inputFolder], ["output", outputFolder]])
  if (folder) { const small = document.createElement("small"); small.textContent = " in " + folder; document.querySelector(`th[data-key="${key}"]`).append(small); }

// Thumbnails load as their row comes near the window. (An image given its address before its row
// is in the page loads at once whatever its loading attribute says: 30,000 of them would keep the
// browser busy for minutes.)
const inView = new IntersectionObserver(entries => {
  for (const e of entries) if (e.isIntersecting) {
    for (const img of e.target.querySelectorAll("img[data-src]")) { img.src = img.dataset.src; img.removeAttribute("data-src"); }
    inView.unobserve(e.target);
  }
}, { rootMargin: "600px 0px" });

const rows = data.files.map(f => {
  const tr = document.createElement("tr");
  if (f.flags.length) tr.className = "flagged";
  const flags = cell(tr, "");
  for (const name of f.flags) { const s = document.createElement("span"); s.className = "flag " + name.split(" ")[0]; s.textContent = name; flags.append(s); }
  link(tr, f.input.slice(inputFolder.length), f.inputHref);
  link(tr, f.output.slice(outputFolder.length), f.status === "failed" ? null : f.outputHref);
  cell(tr, time(f.duration), "num"); cell(tr, f.rate ? f.rate + " Hz" : "", "num"); cell(tr, f.channels || "", "num");
  cell(tr, number(f.noise, 1), "num"); cell(tr, f.learnt); cell(tr, number(f.reduction, 1), "num");
  cell(tr, number(f.peakIn, 1), "num"); cell(tr, number(f.peakOut, 1), "num"); cell(tr, number(f.follows, 2), "num");
  const status = cell(tr, f.status); if (f.error) { const e = document.createElement("div"); e.className = "error"; e.textContent = f.error; status.append(e); }
  const pictures = cell(tr, "", "pictures");
  for (const src of f.pictures) { const img = document.createElement("img"); img.alt = ""; img.dataset.src = src; pictures.append(img); }
  if (f.pictures.length) inView.observe(pictures);
  tr.dataset.text = (f.flags.join(" ") + " " + f.input + " " + f.output + " " + f.learnt + " " + f.status + " " + (f.error || "")).toLowerCase();
  return { tr, f };
});

// Flagged files first (the most flags first), then by input; a column's header sorts by it.
const keyOf = { flags: f => -f.flags.length, input: f => f.input, output: f => f.output, duration: f => f.duration,
                rate: f => f.rate, channels: f => f.channels, noise: f => f.noise, learnt: f => f.learnt,
                reduction: f => f.reduction, peakIn: f => f.peakIn, peakOut: f => f.peakOut, follows: f => f.follows, status: f => f.status,
                pictures: f => f.input };
function compare(a, b) {
  if (a === b) return 0;
  if (a === null || a === undefined) return 1; if (b === null || b === undefined) return -1;
  return typeof a === "number" ? a - b : String(a).localeCompare(String(b));
}
function sortBy(key, direction) {
  rows.sort((x, y) => direction * compare(keyOf[key](x.f), keyOf[key](y.f)) || compare(x.f.input, y.f.input));
  body.append(...rows.map(r => r.tr));
  for (const th of document.querySelectorAll("th"))
    th.setAttribute("aria-sort", th.dataset.key === key ? (direction > 0 ? "ascending" : "descending") : "none");
}
let sortKey = "flags", sortDirection = 1;
for (const th of document.querySelectorAll("th"))
  th.addEventListener("click", () => { sortDirection = th.dataset.key === sortKey ? -sortDirection : 1; sortKey = th.dataset.key; sortBy(sortKey, sortDirection); });

const filter = document.getElementById("filter"), flaggedOnly = document.getElementById("flaggedOnly");
function applyFilter() {
  const words = filter.value.toLowerCase().split(/\s+/).filter(w => w);
  let shown = 0;
  for (const r of rows) {
    const visible = (!flaggedOnly.checked || r.f.flags.length > 0) && words.every(w => r.tr.dataset.text.includes(w));
    r.tr.hidden = !visible; shown += visible ? 1 : 0;
  }
  document.getElementById("shown").textContent = shown + " of " + rows.length + " shown";
}
filter.addEventListener("input", applyFilter); flaggedOnly.addEventListener("change", applyFilter);
// A link may open the page sorted: page.html#sort=reduction (or #sort=-reduction, descending).
const asked = /sort=(-?)(\w+)/.exec(location.hash);
if (asked && keyOf[asked[2]]) { sortKey = asked[2]; sortDirection = asked[1] ? -1 : 1; }
sortBy(sortKey, sortDirection); applyFilter();
document.body.dataset.ready = "yes";
document.body.dataset.readyMs = Math.round(performance.now()); // for the load-time figure
</script>
</body>
</html>
)html";
