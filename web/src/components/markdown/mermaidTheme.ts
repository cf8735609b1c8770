export type PageTheme = 'light' | 'dark';

const VARIABLES: Record<string, [light: string, dark: string]> = {
  background: ['#fbfcf8', '#1b1b1f'],
  mainBkg: ['#ffffff', '#26262d'],
  secondBkg: ['#f7f8f5', '#2d2d34'],
  primaryColor: ['#ffffff', '#26262d'],
  primaryTextColor: ['#222922', '#f4f4f5'],
  primaryBorderColor: ['#d8ddd3', '#44444e'],
  secondaryColor: ['#f7f8f5', '#2d2d34'],
  tertiaryColor: ['#f2f4f0', '#24242a'],
  textColor: ['#222922', '#f4f4f5'],
  lineColor: ['#6b7168', '#9a9aa3'],
  clusterBkg: ['#f2f4f0', '#24242a'],
  clusterBorder: ['#d8ddd3', '#44444e'],
  edgeLabelBackground: ['#f2f4f0', '#24242a'],
  actorBkg: ['#ffffff', '#26262d'],
  actorBorder: ['#d8ddd3', '#44444e'],
  actorTextColor: ['#222922', '#f4f4f5'],
  actorLineColor: ['#6b7168', '#9a9aa3'],
  signalColor: ['#6b7168', '#9a9aa3'],
  signalTextColor: ['#222922', '#f4f4f5'],
  noteBkgColor: ['#fff8d8', '#332f22'],
  noteTextColor: ['#222922', '#f4f4f5'],
  noteBorderColor: ['#d8c27a', '#6f6645'],
  labelBoxBkgColor: ['#ffffff', '#26262d'],
  labelBoxBorderColor: ['#d8ddd3', '#44444e'],
  labelTextColor: ['#222922', '#f4f4f5'],
  loopTextColor: ['#687165', '#b4b4bd'],
  activationBkgColor: ['#f7f8f5', '#2d2d34'],
  activationBorderColor: ['#d8ddd3', '#44444e'],
};

export function themeVariables(theme: PageTheme): Record<string, string> {
  const column = theme === 'dark' ? 1 : 0;
  return Object.fromEntries(Object.entries(VARIABLES).map(([name, values]) => [name, values[column]]));
}

const DARK_RULES: [selectors: string[], declarations: string][] = [
  [
    [
      '.node rect',
      '.node circle',
      '.node ellipse',
      '.node polygon',
      '.node path',
      '.architecture-service rect:first-child',
      '.architecture-service path.node-bkg',
      '.actor',
      '.classGroup rect',
      '.entityBox',
      '.mindmap-node rect',
      '.commit rect',
      '.commit circle',
    ],
    'fill: #26262d !important; stroke: #44444e !important;',
  ],
  [['.cluster rect', '.node-bkg'], 'fill: #24242a !important; stroke: #44444e !important;'],
  [
    ['.edgeLabel rect', '.edgeLabel .labelBkg', '.labelBkg', '.relationshipLabel rect'],
    'fill: #24242a !important; stroke: #24242a !important;',
  ],
  [
    [
      '.label',
      '.nodeLabel',
      '.edgeLabel',
      '.architecture-service-label',
      'foreignObject',
      'foreignObject div',
      'foreignObject span',
      'text',
      'tspan',
    ],
    'color: #f4f4f5 !important; fill: #f4f4f5 !important;',
  ],
  [
    [
      '.edgePath .path',
      '.messageLine0',
      '.messageLine1',
      '.actor-line',
      '.classGroup line',
      '.grid .tick line',
      'path.relationshipLine',
      '.flowchart-link',
      '.edge',
    ],
    'stroke: #9a9aa3 !important;',
  ],
  [
    ['.arrow', 'marker path', "[id*='arrowhead'] path"],
    'fill: #9a9aa3 !important; stroke: #9a9aa3 !important;',
  ],
];

/**
 * The dark palette's overrides. Mermaid nests theme CSS under the diagram's own
 * id, so these rules are written without it: a selector that named the id again
 * would need the diagram inside itself and never match.
 */
export const DARK_THEME_CSS = DARK_RULES.map(
  ([selectors, declarations]) => `${selectors.join(', ')} { ${declarations} }`,
).join('\n');

export interface MermaidSettings {
  startOnLoad: false;
  securityLevel: 'strict';
  theme: 'base';
  themeVariables: Record<string, string>;
  themeCSS?: string;
}

export function mermaidSettings(theme: PageTheme): MermaidSettings {
  const settings: MermaidSettings = {
    startOnLoad: false,
    securityLevel: 'strict',
    theme: 'base',
    themeVariables: themeVariables(theme),
  };
  if (theme === 'dark') settings.themeCSS = DARK_THEME_CSS;
  return settings;
}

let drawCounter = 0;

/** A page-wide unique id for one drawing of a diagram. */
export function nextDiagramId(identity: string): string {
  drawCounter += 1;
  return `murtavine-mermaid-${identity.replace(/[^A-Za-z0-9_-]/g, '')}-${drawCounter}`;
}

export function pageTheme(): PageTheme {
  return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}
