import { defaultSchema, type Options as SanitizeSchema } from 'rehype-sanitize';

type AttributeList = NonNullable<SanitizeSchema['attributes']>[string];

function withAttributes(tag: string, added: string[]): AttributeList {
  return [...(defaultSchema.attributes?.[tag] ?? []), ...added];
}

/** The GitHub-style default schema plus the layout attributes answers use. */
export const answerSanitizeSchema: SanitizeSchema = {
  ...defaultSchema,
  attributes: {
    ...defaultSchema.attributes,
    div: withAttributes('div', ['style']),
    img: withAttributes('img', ['style', 'width', 'height']),
    ol: withAttributes('ol', ['type']),
    span: withAttributes('span', ['style']),
    table: withAttributes('table', ['align', 'style']),
    td: withAttributes('td', ['align', 'colSpan', 'rowSpan', 'style']),
    th: withAttributes('th', ['align', 'colSpan', 'rowSpan', 'style']),
  },
};
