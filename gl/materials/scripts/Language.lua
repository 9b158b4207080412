-- The material language: a GLSL 1.20 subset with the integration statements
-- "accumulate" and "illuminate". parse(text) answers the tree of a
-- translation unit or raises the parse error with the assertion it failed.
--
-- Tree nodes are tables with a kind `k`:
--   expressions: id {name}, num {text}, type {name} (a constructor's callee),
--     call {fn, args}, field {obj, name}, index {obj, idx}, post {op, e},
--     unary {op, e}, bin {op, l, r}, cond {c, a, b}, assign {op, l, r},
--     paren {e}, seq {list}
--   statements: decl {qual, type, decls = {{name, init, size}}}, expr {e},
--     ["if"] {c, t, f}, ["while"] {c, body}, ["do"] {body, c},
--     ["for"] {init, cond, step, body}, jump {word, e}, block {list},
--     integrate {word, e, body}, empty {}
--   top level: func {ret, name, params = {{qual, type, name, size}}, body},
--     decl as above; unit {list}
local M = {}

local qualifiers = { attribute = true, const = true, uniform = true, varying = true }
local types = {
    void = true, int = true, float = true, vec2 = true, vec3 = true, vec4 = true,
    mat2 = true, mat3 = true, mat4 = true, sampler2D = true, sampler2DRect = true, samplerCube = true,
}
for i = 0, 15 do types["samplerVxl" .. i] = true end
local statement_words = {
    accumulate = true, ["break"] = true, continue = true, ["do"] = true, ["else"] = true, ["for"] = true,
    ["if"] = true, illuminate = true, ["return"] = true, ["while"] = true,
}
M.types = types

-- Longest operators first.
local operators = {
    "++", "--", "+=", "-=", "*=", "/=", "<=", ">=", "==", "!=", "&&", "||", "^^",
    "(", ")", "[", "]", "{", "}", ".", ",", ";", "?", ":", "=", "+", "-", "*", "/", "%", "<", ">", "!",
}

local function lex(text)
    local tokens, pos, line, n = {}, 1, 1, #text
    local function fail(what)
        error(string.format("parse error: line %d: %s", line, what), 0)
    end
    while pos <= n do
        local c = text:sub(pos, pos)
        if c == "\n" then
            line = line + 1
            pos = pos + 1
        elseif c:match("%s") then
            pos = pos + 1
        elseif text:sub(pos, pos + 1) == "//" then
            local e = text:find("\n", pos, true)
            pos = e or n + 1
        elseif text:sub(pos, pos + 1) == "/*" then
            local e = text:find("*/", pos + 2, true)
            if not e then fail("unterminated comment") end
            for _ in text:sub(pos, e):gmatch("\n") do line = line + 1 end
            pos = e + 2
        elseif c:match("[%a_]") then
            local word = text:match("^[%w_]+", pos)
            local kind = "identifier"
            if qualifiers[word] then
                kind = "qualifier"
            elseif types[word] then
                kind = "type"
            elseif statement_words[word] then
                kind = "word"
            end
            tokens[#tokens + 1] = { kind = kind, text = word, line = line }
            pos = pos + #word
        elseif c:match("%d") or (c == "." and text:sub(pos + 1, pos + 1):match("%d")) then
            local num = text:match("^%d*%.?%d*", pos)
            local exp = text:match("^[eE][%+%-]?%d+", pos + #num)
            if exp then num = num .. exp end
            tokens[#tokens + 1] = { kind = "number", text = num, line = line }
            pos = pos + #num
        else
            local op
            for _, o in ipairs(operators) do
                if text:sub(pos, pos + #o - 1) == o then
                    op = o
                    break
                end
            end
            if not op then fail(string.format("unexpected character '%s'", c)) end
            tokens[#tokens + 1] = { kind = "operator", text = op, line = line }
            pos = pos + #op
        end
    end
    tokens[#tokens + 1] = { kind = "end", text = "<end>", line = line }
    return tokens
end

local Parser = {}
Parser.__index = Parser

function Parser:peek(offset) return self.tokens[self.pos + (offset or 0)] end

function Parser:next()
    local t = self.tokens[self.pos]
    if t.kind ~= "end" then self.pos = self.pos + 1 end
    return t
end

function Parser:is(text, offset)
    local t = self:peek(offset)
    return t.text == text and t.kind ~= "identifier" and t.kind ~= "number"
end

function Parser:accept(text)
    if self:is(text) then return self:next() end
end

-- A failed assertion names the rule and the part it misses.
function Parser:assert(ok, assertion)
    if not ok then
        local t = self:peek()
        error(string.format("parse error: line %d near '%s': %s", t.line, t.text, assertion), 0)
    end
    return ok
end

function Parser:expect(text, assertion) return self:assert(self:accept(text), assertion) end

-- ---- expressions, loosest last ----

function Parser:primary()
    local t = self:peek()
    if t.kind == "identifier" then
        self:next()
        return { k = "id", name = t.text }
    elseif t.kind == "number" then
        self:next()
        return { k = "num", text = t.text }
    elseif t.kind == "type" then
        self:next()
        self:assert(self:is("("), "constructor.LEFT_PAREN")
        return { k = "type", name = t.text }
    elseif self:accept("(") then
        local e = self:expression()
        self:assert(e, "primary_expression.expression")
        self:expect(")", "primary_expression.RIGHT_PAREN")
        return { k = "paren", e = e }
    end
end

function Parser:postfix()
    local e = self:primary()
    if not e then return nil end
    while true do
        if self:accept("(") then
            local args = {}
            if not self:is(")") then
                repeat
                    local a = self:assignment()
                    self:assert(a, "args.expression")
                    args[#args + 1] = a
                until not self:accept(",")
            end
            self:expect(")", "args.RIGHT_PAREN")
            e = { k = "call", fn = e, args = args }
        elseif self:accept(".") then
            local t = self:next()
            self:assert(t.kind == "identifier", "field_selection.IDENTIFIER")
            e = { k = "field", obj = e, name = t.text }
        elseif self:accept("[") then
            local idx = self:expression()
            self:assert(idx, "index.expression")
            self:expect("]", "index.RIGHT_BRACKET")
            e = { k = "index", obj = e, idx = idx }
        elseif self:is("++") or self:is("--") then
            e = { k = "post", op = self:next().text, e = e }
        else
            return e
        end
    end
end

function Parser:unary()
    for _, op in ipairs({ "!", "-", "++", "--" }) do
        if self:accept(op) then
            local e = self:unary()
            self:assert(e, "unary_expression.expression")
            return { k = "unary", op = op, e = e }
        end
    end
    return self:postfix()
end

local binary_levels = {
    { "*", "/", "%" }, { "+", "-" }, { "<", "<=", ">", ">=" }, { "==", "!=" }, { "&&" }, { "^^" }, { "||" },
}

function Parser:binary(level)
    if level == 0 then return self:unary() end
    local e = self:binary(level - 1)
    if not e then return nil end
    while true do
        local op
        for _, o in ipairs(binary_levels[level]) do
            if self:is(o) then op = o end
        end
        if not op then return e end
        self:next()
        local r = self:binary(level - 1)
        self:assert(r, "binary_expression.expression")
        e = { k = "bin", op = op, l = e, r = r }
    end
end

function Parser:conditional()
    local c = self:binary(#binary_levels)
    if not c or not self:accept("?") then return c end
    local a = self:expression()
    self:assert(a, "conditional_expression.expression")
    self:expect(":", "conditional_expression.COLON")
    local b = self:conditional()
    self:assert(b, "conditional_expression.expression")
    return { k = "cond", c = c, a = a, b = b }
end

local assignment_ops = { "=", "+=", "-=", "*=", "/=" }

function Parser:assignment()
    local l = self:conditional()
    if not l then return nil end
    for _, op in ipairs(assignment_ops) do
        if self:accept(op) then
            local r = self:assignment()
            self:assert(r, "assignment_expression.expression")
            return { k = "assign", op = op, l = l, r = r }
        end
    end
    return l
end

function Parser:expression()
    local e = self:assignment()
    if not e or not self:is(",") then return e end
    local list = { e }
    while self:accept(",") do
        local a = self:assignment()
        self:assert(a, "expression.expression")
        list[#list + 1] = a
    end
    return { k = "seq", list = list }
end

-- ---- declarations ----

function Parser:starts_declaration()
    local t = self:peek()
    return t.kind == "qualifier" or (t.kind == "type" and not self:is("(", 1))
end

-- (qualifier) type
function Parser:full_type()
    local qual
    if self:peek().kind == "qualifier" then qual = self:next().text end
    local t = self:next()
    self:assert(t.kind == "type", "fully_specified_type.type")
    return qual, t.text
end

function Parser:declarators(qual, typ, first)
    local decl = { k = "decl", qual = qual, type = typ, decls = {} }
    local name = first
    while true do
        local d = { name = name }
        if self:accept("=") then
            d.init = self:assignment()
            self:assert(d.init, "initializer.expression")
        end
        decl.decls[#decl.decls + 1] = d
        if not self:accept(",") then break end
        local t = self:next()
        self:assert(t.kind == "identifier", "init_declarator_list.IDENTIFIER")
        name = t.text
    end
    self:expect(";", "declaration.SEMICOLON")
    return decl
end

function Parser:parameters()
    local params = {}
    if self:is(")") then return params end
    if self:is("void") and self:is(")", 1) then
        self:next()
        return params
    end
    repeat
        local qual, typ = self:full_type()
        local p = { qual = qual, type = typ }
        if self:peek().kind == "identifier" then p.name = self:next().text end
        if self:accept("[") then
            local size = self:next()
            self:assert(size.kind == "number", "parameter_declarator.number")
            p.size = size.text
            self:expect("]", "parameter_declarator.RIGHT_BRACKET")
        end
        params[#params + 1] = p
    until not self:accept(",")
    return params
end

-- A declaration, a prototype or (at top level) a function definition.
function Parser:declaration(top)
    local qual, typ = self:full_type()
    if self:accept(";") then return { k = "decl", qual = qual, type = typ, decls = {} } end
    local t = self:next()
    self:assert(t.kind == "identifier", "declaration.IDENTIFIER")
    if self:accept("(") then
        local f = { k = "func", qual = qual, ret = typ, name = t.text }
        f.params = self:parameters()
        self:expect(")", "function_prototype.RIGHT_PAREN")
        if not self:accept(";") then
            self:assert(top and self:is("{"), "function_definition.compound_statement")
            f.body = self:compound()
        end
        return f
    end
    return self:declarators(qual, typ, t.text)
end

-- ---- statements ----

function Parser:compound()
    self:expect("{", "compound_statement.LEFT_BRACE")
    local list = {}
    while not self:accept("}") do
        self:assert(self:peek().kind ~= "end", "compound_statement.RIGHT_BRACE")
        list[#list + 1] = self:statement()
    end
    return { k = "block", list = list }
end

function Parser:condition()
    self:expect("(", "condition.LEFT_PAREN")
    local c = self:expression()
    self:assert(c, "condition.expression")
    self:expect(")", "condition.RIGHT_PAREN")
    return c
end

function Parser:statement()
    local t = self:peek()
    if self:is("{") then return self:compound() end
    if self:accept(";") then return { k = "empty" } end
    if self:starts_declaration() then return self:declaration(false) end
    if t.kind == "word" then
        self:next()
        local w = t.text
        if w == "if" then
            local s = { k = "if", c = self:condition() }
            s.t = self:statement()
            if self:accept("else") then s.f = self:statement() end
            return s
        elseif w == "while" then
            local s = { k = "while", c = self:condition() }
            s.body = self:statement()
            return s
        elseif w == "do" then
            local s = { k = "do", body = self:statement() }
            self:expect("while", "iteration_statement.WHILE")
            s.c = self:condition()
            self:expect(";", "iteration_statement.SEMICOLON")
            return s
        elseif w == "for" then
            self:expect("(", "iteration_statement.LEFT_PAREN")
            local s = { k = "for" }
            if self:starts_declaration() then
                s.init = self:declaration(false)
            else
                s.init = { k = "expr", e = self:expression() }
                self:expect(";", "for_init_statement.SEMICOLON")
            end
            s.cond = self:expression()
            self:expect(";", "loop_condition.SEMICOLON")
            s.step = self:expression()
            self:expect(")", "iteration_statement.RIGHT_PAREN")
            s.body = self:statement()
            return s
        elseif w == "break" or w == "continue" or w == "return" then
            local s = { k = "jump", word = w }
            if w == "return" and not self:is(";") then s.e = self:expression() end
            self:expect(";", "jump_statement.SEMICOLON")
            return s
        elseif w == "accumulate" or w == "illuminate" then
            local s = { k = "integrate", word = w }
            if self:accept("(") then
                s.e = self:expression()
                self:expect(")", "integration_statement.RIGHT_PAREN")
            end
            s.body = self:statement()
            return s
        end
        self:assert(false, "statement.statement")
    end
    local e = self:expression()
    self:assert(e, "expression_statement.expression")
    self:expect(";", "expression_statement.SEMICOLON")
    return { k = "expr", e = e }
end

-- The statements of a text that holds only statements, as a block's list.
function M.parse_statements(text)
    return M.parse("void main() {\n" .. text .. "\n}").list[1].body.list
end

function M.parse(text)
    if type(text) ~= "string" then error("parse error: the code is not a text", 0) end
    local p = setmetatable({ tokens = lex(text), pos = 1 }, Parser)
    local list = {}
    while p:peek().kind ~= "end" do
        p:assert(p:starts_declaration(), "translation_unit.external_declaration")
        list[#list + 1] = p:declaration(true)
    end
    return { k = "unit", list = list }
end

return M
