// reveal.js, its Markdown plugin and the deck theme as text. Decks carry them
// inline: the frame is a srcdoc document without our origin, and the desktop
// prints from a file URL where "/assets/…" points nowhere. Only the modules
// that build deck pages import this, and they are loaded on first use.
import revealCss from 'reveal.js/dist/reveal.css?raw';
import revealJs from 'reveal.js/dist/reveal.js?raw';
import markdownPluginJs from 'reveal.js/plugin/markdown/markdown.js?raw';
import deckThemeCss from './mvDeckTheme.css?raw';

/** Script text that cannot end its element early. */
export function inlineScript(text: string): string {
  return `<script>${text.replace(/<\/script/gi, '<\\/script')}</script>`;
}

/** Style text that cannot end its element early. */
export function inlineStyle(text: string): string {
  return `<style>${text.replace(/<\/style/gi, '<\\/style')}</style>`;
}

export const revealAssets = {
  revealCss: inlineStyle(revealCss),
  deckThemeCss: inlineStyle(deckThemeCss),
  revealJs: inlineScript(revealJs),
  markdownPluginJs: inlineScript(markdownPluginJs),
};
