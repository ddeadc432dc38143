#pragma once

// Sample source texts the benchmarks of several areas colour and edit.

#include <cstddef>
#include <string>

namespace benchsupport {

// ASCII TypeScript of at least `minimum` bytes: numbered records, each a
// documented interface and a function making one, and with `classes` a
// class storing them.
inline std::string typeScriptSample(size_t minimum, bool classes)
{
    std::string text;
    int i = 0;
    while (text.size() < minimum) {
        const std::string n = std::to_string(i++);
        text += "/** Adds a record. @param value the input */\n"
                "export interface Record" + n + " { id: number; name: string; tags?: string[] }\n"
                "export function make" + n + "(value: number, label = \"item " + n + "\"): Record" + n + " {\n"
                "  const tags: string[] = [`t${value}`, 'x'];\n"
                "  if (value > 10 && label.length < 40) { return { id: value * 2, name: label, tags }; }\n"
                "  // fall back to the plain record\n"
                "  return { id: value, name: label.toUpperCase() } as Record" + n + ";\n";
        if (classes)
            text += "}\n"
                    "class Store" + n + "<T extends Record" + n + "> extends Map<number, T> {\n"
                    "  private count = 0;\n"
                    "  add(item: T): void { this.set(item.id, item); this.count += 1; }\n";
        text += "}\n\n";
    }
    return text;
}

} // namespace benchsupport
