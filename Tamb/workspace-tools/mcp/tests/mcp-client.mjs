// Drives the window's MCP server with the reference MCP client: connects
// with the bearer token, lists the tools, calls them, and checks that a
// missing or wrong token is refused. Prints one JSON report.
// Reads the server's address and header from the MCP configuration file
// written for a terminal shell, as the agent does.
// Usage: node mcp-client.mjs <mcp-config.json>
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const config = JSON.parse(readFileSync(process.argv[2], "utf8")).mcpServers.tamb;
const url = config.url;

function transport(headers) {
    return new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
}

async function refusal(headers) {
    const client = new Client({ name: "tamb-test", version: "1.0.0" });
    try {
        await client.connect(transport(headers));
        await client.close();
        return "connected";
    } catch (error) {
        // The transport's error carries the HTTP status as its code.
        return `${error && error.code}: ${error && error.message ? error.message : error}`;
    }
}

const client = new Client({ name: "tamb-test", version: "1.0.0" });
await client.connect(transport(config.headers));
const listed = await client.listTools();
const context = await client.callTool({ name: "get_editor_context", arguments: {} });
const selection = await client.callTool({ name: "get_selection_text", arguments: {} });
const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
await client.close();

const report = {
    tools: listed.tools,
    context: context.content[0].text,
    selection: selection.content[0].text,
    unknownIsError: unknown.isError === true,
    wrongToken: await refusal({ Authorization: `Bearer ${"0".repeat(64)}` }),
    missingToken: await refusal({}),
};
process.stdout.write(JSON.stringify(report));
