// The sky as the server's images show it, in the page: the same projections and view angles
// (lab frame: z up, sunlight travelling towards +y; a direction is shown where a ray travelling
// along it lands), for the overlays drawn over the image: the altitude-azimuth grid, the horizon
// and the sun's mark.

const DEG = Math.PI / 180;

export function rhoOfTheta(projection, theta) {
  switch (projection) {
    case 'gnomonic': return Math.tan(theta);
    case 'equal-area': return Math.sin(theta / 2) / Math.sin(Math.PI / 4);
    case 'stereographic': return Math.tan(theta / 2);
    default: return theta / (Math.PI / 2);
  }
}

const thetaLimit = (projection) => (projection === 'gnomonic' ? Math.acos(0.01) : Math.PI / 2);

// A function from a direction to its pixel [x, y] in an image of the view, or null.
export function projector({ width, height, projection, field, elevation, azimuth = 0 }) {
  const half = Math.min((field / 2) * DEG, thetaLimit(projection));
  const vmax = rhoOfTheta(projection, half);
  const scale = (height * 0.5) / vmax;
  const se = Math.sin(elevation * DEG), ce = Math.cos(elevation * DEG);
  const sa = Math.sin(azimuth * DEG), ca = Math.cos(azimuth * DEG);
  return ([dx, dy, dz]) => {
    const y1 = dy * ce - dz * se, z1 = dy * se + dz * ce;
    const x2 = dx * ca - y1 * sa, y2 = dx * sa + y1 * ca;
    if (y2 < 0) return null;
    const X = x2, Z = z1, Y = y2;
    const r = Math.hypot(X, Z);
    const theta = Math.atan2(r, Y);
    if (theta > thetaLimit(projection)) return null;
    if (r < 1e-9) return [width / 2, height / 2];
    const k = rhoOfTheta(projection, theta) / r;
    return [width / 2 - X * k * scale, height / 2 + Z * k * scale];
  };
}

// The direction of travel of light from the sky point at altitude alt and azimuth az (degrees,
// azimuth from the sun's).
export function fromSky(alt, az) {
  const ca = Math.cos(alt * DEG);
  return [-Math.sin(az * DEG) * ca, Math.cos(az * DEG) * ca, -Math.sin(alt * DEG)];
}

function polyline(ctx, project, points) {
  let last = null;
  ctx.beginPath();
  for (const p of points) {
    const q = project(p);
    if (q && last && Math.hypot(q[0] - last[0], q[1] - last[1]) < 200) ctx.lineTo(q[0], q[1]);
    else if (q) ctx.moveTo(q[0], q[1]);
    last = q;
  }
  ctx.stroke();
}

export function drawOverlays(ctx, view, sunElevation, show) {
  const { width, height } = view;
  ctx.clearRect(0, 0, width, height);
  const project = projector(view);
  ctx.lineWidth = 1;
  ctx.font = '11px system-ui, sans-serif';
  if (show.grid) {
    ctx.strokeStyle = 'rgba(120, 170, 255, 0.35)';
    for (let alt = -80; alt <= 80; alt += 10) {
      if (alt === 0) continue;
      const pts = [];
      for (let az = -180; az <= 180; az += 1) pts.push(fromSky(alt, az));
      polyline(ctx, project, pts);
    }
    for (let az = -180; az < 180; az += 15) {
      const pts = [];
      for (let alt = -89; alt <= 89; alt += 1) pts.push(fromSky(alt, az));
      polyline(ctx, project, pts);
    }
    ctx.fillStyle = 'rgba(150, 190, 255, 0.7)';
    for (let alt = -80; alt <= 80; alt += 10) {
      const q = project(fromSky(alt, 0));
      if (q && alt !== 0) ctx.fillText(`${alt}°`, q[0] + 3, q[1] - 2);
    }
  }
  if (show.horizon) {
    ctx.strokeStyle = 'rgba(255, 190, 90, 0.8)';
    ctx.lineWidth = 1.5;
    const pts = [];
    for (let az = -180; az <= 180; az += 0.5) pts.push(fromSky(0, az));
    polyline(ctx, project, pts);
  }
  if (show.sun) {
    const q = project(fromSky(sunElevation, 0));
    if (q) {
      ctx.strokeStyle = 'rgba(255, 240, 120, 0.95)';
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.arc(q[0], q[1], 6, 0, 2 * Math.PI);
      ctx.moveTo(q[0] - 12, q[1]);
      ctx.lineTo(q[0] - 8, q[1]);
      ctx.moveTo(q[0] + 8, q[1]);
      ctx.lineTo(q[0] + 12, q[1]);
      ctx.stroke();
    }
  }
}
