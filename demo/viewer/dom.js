// The one way the demo viewer makes elements: texts always go in as text, never as markup.

export function prvok(tag, vlastnosti = {}, ...deti) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(vlastnosti)) {
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('data-') || k.startsWith('aria-') || k === 'class' || k === 'title') e.setAttribute(k, v);
    else e[k] = v;
  }
  e.append(...deti);
  return e;
}
