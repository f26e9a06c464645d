"use strict";
// Frame recording shared by the frame-rate pages (bench/frame_rate): after a warm-up, the
// requestAnimationFrame intervals of a fixed span are posted to /result with what the page saw
// of its program (viewport, whether WebGL is offered). `draw(time)` paints one frame.
const params = new URLSearchParams(location.search);
const SECONDS = Number(params.get("seconds") || 8);
const WARMUP = Number(params.get("warmup") || 2);
const RUN = params.get("run") || "";

function webglOffered() {
  const canvas = document.createElement("canvas");
  return !!(canvas.getContext("webgl2") || canvas.getContext("webgl"));
}

function quantile(sorted, q) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : null;
}

async function post(report) {
  await fetch("/result", {method: "POST", headers: {"content-type": "application/json"},
                          body: JSON.stringify(report)});
}

// Resolves once the viewport has 1200 x 700 (the bench sizes every window alike), or after 15 s.
function bigEnough() {
  const start = performance.now();
  return new Promise(resolve => {
    (function check() {
      if ((innerWidth >= 1200 && innerHeight >= 700) || performance.now() - start > 15000) resolve();
      else setTimeout(check, 100);
    })();
  });
}

// Runs `draw` every frame; resolves with the figures once the span is over (the animation goes on).
function recordFrames(draw, extra) {
  return new Promise(resolve => {
    let begin = null;
    let first = null, last = null;
    const intervals = [];
    function tick(time) {
      draw(time);
      if (begin === null) begin = time;
      if (time - begin >= WARMUP * 1000) {
        if (first === null) {
          first = time;
          post({run: RUN, phase: "begin"});
        }
        else intervals.push(time - last);
        last = time;
        if (time - first >= SECONDS * 1000) {
          const sorted = intervals.slice().sort((a, b) => a - b);
          resolve({run: RUN, ok: true, frames: intervals.length,
                   fps: intervals.length / ((last - first) / 1000),
                   p50_ms: quantile(sorted, 0.5), p95_ms: quantile(sorted, 0.95),
                   worst_ms: sorted[sorted.length - 1],
                   viewport: [innerWidth, innerHeight], dpr: devicePixelRatio,
                   webgl_offered: webglOffered(), ...extra()});
        }
      }
      requestAnimationFrame(tick);
    }
    requestAnimationFrame(tick);
  });
}

function runPage(setup) {
  addEventListener("load", async () => {
    try {
      await bigEnough();
      const {draw, extra} = await setup();
      await post(await recordFrames(draw, extra || (() => ({}))));
    } catch (e) {
      await post({run: RUN, ok: false, error: String(e && e.stack || e)});
    }
  });
}
