// The sign-in page the system browser shows: e-mail and name, the request's
// OAuth parameters carried along as hidden fields. Every value is escaped.

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]!);
}

const STYLE = `
  :root { color-scheme: light dark; font-family: system-ui, sans-serif; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: Canvas; color: CanvasText; }
  main { width: min(22rem, 90vw); padding: 2rem; border: 1px solid color-mix(in srgb, CanvasText 15%, transparent); border-radius: 0.75rem; }
  h1 { font-size: 1.25rem; margin: 0 0 0.25rem; }
  p { margin: 0 0 1.25rem; opacity: 0.75; font-size: 0.9rem; }
  label { display: block; font-size: 0.85rem; margin: 0 0 0.75rem; }
  input { display: block; box-sizing: border-box; width: 100%; margin-top: 0.25rem; padding: 0.5rem; font: inherit; border-radius: 0.375rem; border: 1px solid color-mix(in srgb, CanvasText 30%, transparent); background: Field; color: FieldText; }
  button { width: 100%; margin-top: 0.5rem; padding: 0.6rem; font: inherit; font-weight: 600; border: 0; border-radius: 0.375rem; background: #2f6fed; color: white; cursor: pointer; }
  .error { color: #d33; opacity: 1; }
`;

function layout(title: string, body: string): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title><style>${STYLE}</style></head>
<body><main>${body}</main></body></html>`;
}

export function renderSignInPage(options: {
  action: string;
  params: Record<string, string | undefined>;
  email?: string;
  name?: string;
  error?: string;
  deviceName?: string;
}): string {
  const hidden = Object.entries(options.params)
    .filter((entry): entry is [string, string] => typeof entry[1] === "string")
    .map(([key, value]) => `<input type="hidden" name="${escapeHtml(key)}" value="${escapeHtml(value)}">`)
    .join("\n");
  const target = options.deviceName ? escapeHtml(options.deviceName) : "the app";
  const error = options.error ? `<p class="error" role="alert">${escapeHtml(options.error)}</p>` : "";
  return layout(
    "Sign in to Pennova",
    `<h1>Sign in to Pennova</h1>
<p>Continue to ${target}. A new e-mail address creates an account.</p>
${error}
<form method="post" action="${escapeHtml(options.action)}">
${hidden}
<label>E-mail<input type="email" name="email" autocomplete="email" autofocus required maxlength="254" value="${escapeHtml(options.email ?? "")}"></label>
<label>Name<input type="text" name="name" autocomplete="name" maxlength="200" value="${escapeHtml(options.name ?? "")}"></label>
<button type="submit">Continue</button>
</form>`,
  );
}

export function renderErrorPage(message: string): string {
  return layout("Sign-in failed", `<h1>Sign-in failed</h1><p class="error" role="alert">${escapeHtml(message)}</p>`);
}
