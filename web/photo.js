// A photograph behind the image, to match a display against: dropped on the stage or chosen with
// the file input (never uploaded: it stays in the page), moved by dragging, scaled with the wheel,
// turned by shift-dragging about the sun's mark; an opacity slider sets how strongly it shows.

export class Photo {
  constructor(stage, img, sunPoint) {
    this.stage = stage;
    this.img = img;
    this.sunPoint = sunPoint;  // () => [x, y] in stage pixels
    this.t = { x: 0, y: 0, scale: 1, angle: 0 };
    stage.addEventListener('dragover', (e) => {
      e.preventDefault();
      stage.classList.add('dragover');
    });
    stage.addEventListener('dragleave', () => stage.classList.remove('dragover'));
    stage.addEventListener('drop', (e) => {
      e.preventDefault();
      stage.classList.remove('dragover');
      const file = [...e.dataTransfer.files].find((f) => /^image\/(jpeg|png)$/.test(f.type));
      if (file) this.load(file);
    });
    let drag = null;
    stage.addEventListener('pointerdown', (e) => {
      if (!this.loaded) return;
      stage.setPointerCapture(e.pointerId);
      drag = { x: e.clientX, y: e.clientY, t: { ...this.t }, turn: e.shiftKey };
    });
    stage.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const r = stage.getBoundingClientRect();
      if (drag.turn) {
        const [sx, sy] = this.sunPoint();
        const a0 = Math.atan2(drag.y - r.top - sy, drag.x - r.left - sx);
        const a1 = Math.atan2(e.clientY - r.top - sy, e.clientX - r.left - sx);
        this.rotateAbout(drag.t, a1 - a0, sx, sy);
      } else {
        this.t = { ...drag.t, x: drag.t.x + e.clientX - drag.x, y: drag.t.y + e.clientY - drag.y };
      }
      this.apply();
    });
    stage.addEventListener('pointerup', () => (drag = null));
    stage.addEventListener('wheel', (e) => {
      if (!this.loaded) return;
      e.preventDefault();
      const r = stage.getBoundingClientRect();
      const k = Math.exp(-e.deltaY * 0.001);
      const px = e.clientX - r.left, py = e.clientY - r.top;
      this.t = { ...this.t, scale: this.t.scale * k, x: px - (px - this.t.x) * k, y: py - (py - this.t.y) * k };
      this.apply();
    }, { passive: false });
  }

  // Turns the photo by da about the stage point (cx, cy), starting from transform t.
  rotateAbout(t, da, cx, cy) {
    const c = Math.cos(da), s = Math.sin(da);
    const dx = t.x - cx, dy = t.y - cy;
    this.t = { ...t, angle: t.angle + da, x: cx + c * dx - s * dy, y: cy + s * dx + c * dy };
  }

  load(file) {
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = URL.createObjectURL(file);
    this.img.onload = () => {
      // Fit the photo to the stage's height to start with.
      const scale = this.stage.clientHeight / this.img.naturalHeight;
      this.t = { x: (this.stage.clientWidth - this.img.naturalWidth * scale) / 2, y: 0, scale, angle: 0 };
      this.loaded = true;
      this.img.style.display = 'block';
      this.stage.classList.add('has-photo');
      this.apply();
    };
    this.img.src = this.url;
  }

  setOpacity(v) {
    this.img.style.opacity = v;
  }

  apply() {
    const { x, y, scale, angle } = this.t;
    this.img.style.transform = `translate(${x}px, ${y}px) rotate(${angle}rad) scale(${scale})`;
  }
}
