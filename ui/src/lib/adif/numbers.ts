// Numbers read from ADIF values without a floating-point detour: the frequency in megahertz to
// whole hertz, and the leading integer of a serial.

const MAX_U32 = 4_294_967_295;

/**
 * FREQ (megahertz, the longest leading decimal number: sign, fraction and exponent allowed) in
 * whole hertz, rounded half up; 0 when no number can be read or the value cannot be a radio
 * frequency the log can hold (negative, or beyond the page's exact integers).
 */
export function freqHzOf(value: string | undefined): number {
  const m = /^\s*([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?/.exec(value ?? '');
  if (!m || (m[2] === '' && !m[3])) return 0;
  let digits = m[2] + (m[3] ?? '');
  // The position of the decimal point in `digits` once the value is in hertz.
  let point = m[2].length + 6 + (m[4] ? Math.max(-1e6, Math.min(1e6, Number(m[4]))) : 0);
  const lead = digits.length - digits.replace(/^0+/, '').length;
  digits = digits.slice(lead);
  point -= lead;
  if (digits === '' || point < 0) return 0;
  if (point > 16) return 0;
  const whole = digits.slice(0, point).padEnd(point, '0');
  const roundUp = (digits.charCodeAt(point) || 0x30) >= 0x35;
  const hz = Number(whole || '0') + (roundUp ? 1 : 0);
  if (m[1] === '-' || !Number.isSafeInteger(hz)) return 0;
  return hz;
}

/** The leading decimal integer of a value when it is a serial the log can hold (1 to 2^32 − 1), else 0. */
export function serialOf(value: string | undefined): number {
  const m = /^\s*([+-]?)([0-9]+)/.exec(value ?? '');
  if (!m || m[1] === '-') return 0;
  const digits = m[2].replace(/^0+/, '');
  if (digits === '' || digits.length > 10) return 0;
  const n = Number(digits);
  return n <= MAX_U32 ? n : 0;
}

export { MAX_U32 };
