// A small W3C WebDriver client over HTTP, enough to drive the host through
// WebKitWebDriver: sessions, script execution and screenshots.

export class WebDriverError extends Error {
  constructor(status, body) {
    const value = body && body.value;
    super(`WebDriver ${status}: ${value && value.error ? `${value.error}: ${value.message}` : JSON.stringify(body)}`);
    this.status = status;
    this.body = body;
  }
}

export class WebDriver {
  constructor(baseUrl) {
    this.baseUrl = baseUrl;
    this.sessionId = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.baseUrl + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let parsed;
    try {
      parsed = text ? JSON.parse(text) : {};
    } catch {
      parsed = { raw: text };
    }
    if (!response.ok) throw new WebDriverError(response.status, parsed);
    return parsed.value;
  }

  async ready() {
    try {
      const status = await this.request("GET", "/status");
      return Boolean(status && status.ready !== false);
    } catch {
      return false;
    }
  }

  async newSession(capabilities) {
    const value = await this.request("POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    this.sessionId = value.sessionId;
    return value;
  }

  async deleteSession() {
    if (!this.sessionId) return;
    const id = this.sessionId;
    this.sessionId = null;
    await this.request("DELETE", `/session/${id}`);
  }

  session(path) {
    return `/session/${this.sessionId}${path}`;
  }

  setTimeouts(timeouts) {
    return this.request("POST", this.session("/timeouts"), timeouts);
  }

  execute(script, args = []) {
    return this.request("POST", this.session("/execute/sync"), { script, args });
  }

  executeAsync(script, args = []) {
    return this.request("POST", this.session("/execute/async"), { script, args });
  }

  currentUrl() {
    return this.request("GET", this.session("/url"));
  }

  navigate(url) {
    return this.request("POST", this.session("/url"), { url });
  }

  async screenshot() {
    const base64 = await this.request("GET", this.session("/screenshot"));
    return Buffer.from(base64, "base64");
  }
}
