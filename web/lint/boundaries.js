// The folder boundaries of src/, judged on where an import lands rather than
// on how its path is spelled: '../chat/../knowledge/x' and './../knowledge/x'
// reach inside knowledge as surely as '../knowledge/x' does. Every way a module
// names another counts: imports, type imports, re-exports and import().
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC_DIR = fileURLToPath(new URL('../src', import.meta.url));
const INDEX = /^index(\.[cm]?[jt]sx?)?$/;

// The folder of src/ a relative specifier lands in, and whether it lands on
// that folder's index; null when it leaves src/ or is a package name.
function landing(importer, specifier) {
  if (!specifier.startsWith('.') && !specifier.startsWith('/')) return null;
  const bare = specifier.replace(/[?#].*$/, '');
  const target = path.resolve(path.dirname(importer), bare);
  const rel = path.relative(SRC_DIR, target);
  if (rel === '' || rel.startsWith('..') || path.isAbsolute(rel)) return null;
  const [folder, ...rest] = rel.split(path.sep);
  const index = rest.length === 0 || (rest.length === 1 && INDEX.test(rest[0]));
  return { folder, index };
}

// The text of a specifier written as a plain string; an import() of a computed
// value cannot be judged here.
function specifierText(node) {
  if (!node) return null;
  if (node.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node.type === 'TemplateLiteral' && node.expressions.length === 0) return node.quasis[0].value.cooked;
  return null;
}

const imports = {
  meta: {
    type: 'problem',
    docs: { description: 'Keep imports between the folders of src/ to the ones the design allows.' },
    schema: [
      {
        type: 'object',
        properties: {
          restrictions: {
            type: 'array',
            items: {
              type: 'object',
              properties: {
                folders: { type: 'array', items: { type: 'string' } },
                throughIndex: { type: 'boolean' },
                message: { type: 'string' },
              },
              required: ['folders', 'message'],
              additionalProperties: false,
            },
          },
        },
        required: ['restrictions'],
        additionalProperties: false,
      },
    ],
  },
  create(context) {
    const [{ restrictions }] = context.options;
    const importer = context.filename;

    function check(sourceNode) {
      const specifier = specifierText(sourceNode);
      if (specifier === null) return;
      const landed = landing(importer, specifier);
      if (!landed) return;
      const broken = restrictions.find(
        (r) => r.folders.includes(landed.folder) && !(r.throughIndex && landed.index),
      );
      if (broken) context.report({ node: sourceNode, message: `'${specifier}': ${broken.message}` });
    }

    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
      // `typeof import('../x')` in a type
      TSImportType: (node) => check(node.source),
      // `import x = require('../x')`
      TSExternalModuleReference: (node) => check(node.expression),
    };
  },
};

export default { rules: { imports } };
