// The axe-core accessibility check, run inside the manager's own webview through WebDriver.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// WCAG 2.0 to 2.2, levels A and AA, and axe's own best practices; contrast is among them.
const runOptions = { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] } };

// Runs axe on the whole document as it stands; gives the violations and the rules axe could not
// decide (contrast over a gradient, for example), each with the elements concerned.
// rules, when given, runs only those.
export async function axeRun(driver, rules) {
  if ((await driver.executeScript('return typeof window.axe')) === 'undefined') await driver.executeScript(axeSource);
  const json = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const brief = (items) => items.map((item) => ({
       id: item.id,
       impact: item.impact,
       help: item.help,
       nodes: item.nodes.map((node) => ({ target: node.target.join(' '), summary: node.failureSummary || '' })),
     }));
     axe.run(document, arguments[0]).then(
       (result) => done(JSON.stringify({ violations: brief(result.violations), incomplete: brief(result.incomplete), passes: result.passes.length })),
       (error) => done(JSON.stringify({ error: String(error) })),
     );`,
    rules ? { runOnly: { type: 'rule', values: rules } } : runOptions,
  );
  const result = JSON.parse(json);
  if (result.error) throw new Error(`axe failed: ${result.error}`);
  return result;
}

export function describeViolations(violations) {
  return violations
    .map((v) => `${v.id} (${v.impact}): ${v.help}\n${v.nodes.map((n) => `  ${n.target}\n    ${n.summary.replace(/\n/g, '\n    ')}`).join('\n')}`)
    .join('\n');
}
