// Names that came from the service are drawn as text. A bidi control can make "\u202Egnp.exe"
// read "exe.png", and a control character draws as nothing or moves the text; each is shown
// in its place as its escape ("\u202E"), text every font can draw, where the control
// pictures (U+2400...) often have no glyph. Callers keep the name itself for anything sent back.

function isHiddenControl(code: number): boolean {
  return (
    code <= 0x1f ||
    (code >= 0x7f && code <= 0x9f) ||
    code === 0x061c ||
    code === 0x200e ||
    code === 0x200f ||
    (code >= 0x202a && code <= 0x202e) ||
    (code >= 0x2066 && code <= 0x2069)
  );
}

/** The name with each C0, C1 and bidi control replaced by what `by` gives for its code. */
export function replaceHiddenControls(name: string, by: (code: number) => string): string {
  let shown = '';
  for (let i = 0; i < name.length; i += 1) {
    const code = name.charCodeAt(i);
    shown += isHiddenControl(code) ? by(code) : name[i];
  }
  return shown;
}

/** The name with C0 and C1 controls and bidi controls replaced by their escapes. */
export function visibleName(name: string): string {
  return replaceHiddenControls(name, (code) => `\\u${code.toString(16).toUpperCase().padStart(4, '0')}`);
}
