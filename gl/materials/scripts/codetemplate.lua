-- Text helpers of the writers: "$name" substitution and blocks of lines.
local M = {}

-- The template with each $name replaced by the text of env[name]; "$$" is a
-- dollar sign. A name without a value is an error, so no hole goes unnoticed.
function M.subst(template, env)
    return (template:gsub("%$(%$?)([%a_][%w_]*)", function(dollar, name)
        if dollar == "$" then return "$" .. name end
        local v = env[name]
        if v == nil then error("codetemplate: no value for $" .. name, 0) end
        return tostring(v)
    end))
end

-- The lines, each after `indent`, joined by newlines.
function M.block(lines, indent)
    indent = indent or ""
    local out = {}
    for i, line in ipairs(lines) do out[i] = line == "" and "" or indent .. line end
    return table.concat(out, "\n")
end

-- Text as an XML attribute value or element text.
function M.escape(text)
    return (tostring(text):gsub("[&<>\"]", { ["&"] = "&amp;", ["<"] = "&lt;", [">"] = "&gt;", ['"'] = "&quot;" }))
end

return M
