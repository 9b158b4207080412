-- The compiler from one material definition and one light definition per
-- light to a vertex and a fragment program. The material's accumulate block
-- and each light's illuminate block are repeated once per light, in light
-- order, so that the fragment program loops over the lights by repetition.
local Language = require("Language")

local M = {}

-- ---- tree walks ----

-- Rewrites an expression top-down: `visit`(node, lhs) answers a replacement
-- (not walked further) or nil to go on into the node's parts. `lhs` is true on
-- the chain an assignment writes through.
local function map_expr(e, visit, lhs)
    if not e then return e end
    local r = visit(e, lhs)
    if r then return r end
    local k = e.k
    if k == "call" then
        e.fn = map_expr(e.fn, visit, false)
        for i, a in ipairs(e.args) do e.args[i] = map_expr(a, visit, false) end
    elseif k == "field" then
        e.obj = map_expr(e.obj, visit, lhs)
    elseif k == "index" then
        e.obj = map_expr(e.obj, visit, lhs)
        e.idx = map_expr(e.idx, visit, false)
    elseif k == "post" or k == "unary" or k == "paren" then
        e.e = map_expr(e.e, visit, false)
    elseif k == "bin" then
        e.l = map_expr(e.l, visit, false)
        e.r = map_expr(e.r, visit, false)
    elseif k == "cond" then
        e.c = map_expr(e.c, visit, false)
        e.a = map_expr(e.a, visit, false)
        e.b = map_expr(e.b, visit, false)
    elseif k == "assign" then
        e.l = map_expr(e.l, visit, true)
        e.r = map_expr(e.r, visit, false)
    elseif k == "seq" then
        for i, a in ipairs(e.list) do e.list[i] = map_expr(a, visit, false) end
    end
    return e
end

local map_stmt

local function map_list(list, visit)
    for _, s in ipairs(list) do map_stmt(s, visit) end
end

map_stmt = function(s, visit)
    if not s then return end
    local k = s.k
    if k == "decl" then
        for _, d in ipairs(s.decls) do d.init = map_expr(d.init, visit, false) end
    elseif k == "expr" or k == "jump" then
        s.e = map_expr(s.e, visit, false)
    elseif k == "if" then
        s.c = map_expr(s.c, visit, false)
        map_stmt(s.t, visit)
        map_stmt(s.f, visit)
    elseif k == "while" or k == "do" then
        s.c = map_expr(s.c, visit, false)
        map_stmt(s.body, visit)
    elseif k == "for" then
        map_stmt(s.init, visit)
        s.cond = map_expr(s.cond, visit, false)
        s.step = map_expr(s.step, visit, false)
        map_stmt(s.body, visit)
    elseif k == "block" then
        map_list(s.list, visit)
    elseif k == "integrate" then
        s.e = map_expr(s.e, visit, false)
        map_stmt(s.body, visit)
    end
end

local function ids_of(list, into)
    map_list(list, function(e)
        if e.k == "id" then into[e.name] = true end
    end)
    return into
end

local function rename_ids(list, names)
    map_list(list, function(e)
        if e.k == "id" and names[e.name] then return { k = "id", name = names[e.name] } end
    end)
end

local function id(name) return { k = "id", name = name } end
local function indexed(name, k) return { k = "index", obj = id(name), idx = { k = "num", text = tostring(k) } } end

-- vxl_Surface.<field> as the identifier vxl_Surface_<field>; `seen` hears each field.
local function surface_field(e, seen)
    if e.k == "field" and e.obj.k == "id" and e.obj.name == "vxl_Surface" then
        if seen then seen(e.name) end
        return id("vxl_Surface_" .. e.name)
    end
end

-- ---- definitions ----

-- A parsed definition: its top-level uniform declarations and the parts of
-- its main around the integration statement of `word`.
local function split(code, word, what)
    local unit = Language.parse(code)
    local def = { uniforms = {}, before = {}, after = {} }
    for _, item in ipairs(unit.list) do
        if item.k == "decl" and item.qual == "uniform" then
            for _, d in ipairs(item.decls) do def.uniforms[#def.uniforms + 1] = { name = d.name, type = item.type } end
        elseif item.k == "func" and item.name == "main" and item.body then
            def.main = item.body.list
        end
    end
    if not def.main then error(what .. " definition has no main function", 0) end
    local seen_expression = false
    for _, s in ipairs(def.main) do
        if def.block == nil and s.k == "integrate" and s.word == word then
            def.block = s.body.k == "block" and s.body or { k = "block", list = { s.body } }
        elseif def.block == nil then
            def.before[#def.before + 1] = s
        else
            -- After the block only what follows the first expression statement runs.
            seen_expression = seen_expression or s.k == "expr"
            if seen_expression then def.after[#def.after + 1] = s end
        end
    end
    return def
end

-- The material for light index k (from 0).
local function material_program(code, k)
    local def = split(code, "accumulate", "the material")
    local function visit(e, lhs)
        local r = surface_field(e, function(f) def.uses_to_light = def.uses_to_light or f == "toLight" end)
        if r then return r end
        if lhs then return nil end
        if e.k == "field" and e.obj.k == "id" and e.obj.name == "vxl_Material" and e.name ~= "color" then
            e.obj = id("gl_FrontMaterial")
            return e
        end
        if e.k == "id" and e.name == "vxl_Light" then return indexed("vxl_Light", k) end
    end
    for _, part in ipairs({ def.before, def.block and def.block.list or {}, def.after }) do map_list(part, visit) end
    if def.uses_to_light and def.block then
        table.insert(def.block.list, 1, Language.parse_statements(
            "vec3 vxl_Surface_toLight = -vxl_Light[" .. k .. "].toEyePosition;")[1])
    end
    return def
end

-- Light i (from 1): its code for index i - 1, its uniforms renamed after it.
local function light_program(light, i, material_uses_to_light)
    local k = i - 1
    local def = split(light.code, "illuminate", "the light")
    local reads_to_eye = false
    local function visit(e, lhs)
        local r = surface_field(e)
        if r then return r end
        local light_field = e.k == "field" and e.obj.k == "id" and e.obj.name == "vxl_Light"
        if light_field and (lhs or e.name == "toEyePosition") then
            reads_to_eye = reads_to_eye or (not lhs and e.name == "toEyePosition")
            e.obj = indexed("vxl_Light", k)
            return e
        end
        if e.k == "id" and e.name == "vxl_Light" then return indexed(lhs and "vxl_Light" or "gl_LightSource", k) end
    end
    local block = def.block and def.block.list or {}
    map_list(def.before, visit)
    map_list(block, visit)
    if material_uses_to_light or reads_to_eye then
        local to_eye = light.name == "directional" and "-normalize(gl_LightSource[" .. k .. "].position.xyz)"
            or "normalize(vxl_Surface_position.xyz - gl_LightSource[" .. k .. "].position.xyz)"
        local s = Language.parse_statements("vxl_Light[" .. k .. "].toEyePosition = " .. to_eye .. ";")[1]
        table.insert(def.block and block or def.before, def.block and 1 or #def.before + 1, s)
    end
    local names = {}
    for _, u in ipairs(def.uniforms) do
        u.alias = u.name
        u.name = u.name .. i
        names[u.alias] = u.name
    end
    if light.shadows then
        names.vxl_Surface_position_ls = "vxl_Surface_position_ls" .. i
        names.vxl_Light_RANGE = "vxl_Light_RANGE" .. k
    end
    rename_ids(def.before, names)
    rename_ids(block, names)
    def.body = block
    return def
end

-- Every declaration inside repeated statements gets a unique name, with its
-- uses in its scope renamed after it. The lists share one scope, in order.
local function uniquify(lists, counter)
    local scopes = { {} }
    local function lookup(name)
        for i = #scopes, 1, -1 do
            if scopes[i][name] then return scopes[i][name] end
        end
    end
    local function visit(e)
        if e.k == "id" then
            local n = lookup(e.name)
            if n then return id(n) end
        end
    end
    local walk
    local function walk_list(list)
        scopes[#scopes + 1] = {}
        for _, s in ipairs(list) do walk(s) end
        scopes[#scopes] = nil
    end
    walk = function(s)
        if not s then return end
        local k = s.k
        if k == "decl" then
            for _, d in ipairs(s.decls) do
                d.init = map_expr(d.init, visit, false)
                counter.n = counter.n + 1
                local unique = d.name .. counter.n
                scopes[#scopes][d.name] = unique
                d.name = unique
            end
        elseif k == "block" then
            walk_list(s.list)
        elseif k == "for" then
            scopes[#scopes + 1] = {}
            walk(s.init)
            s.cond = map_expr(s.cond, visit, false)
            s.step = map_expr(s.step, visit, false)
            walk(s.body)
            scopes[#scopes] = nil
        elseif k == "if" then
            s.c = map_expr(s.c, visit, false)
            walk(s.t)
            walk(s.f)
        elseif k == "while" or k == "do" then
            s.c = map_expr(s.c, visit, false)
            walk(s.body)
        elseif k == "integrate" then
            s.e = map_expr(s.e, visit, false)
            walk(s.body)
        else
            map_stmt(s, visit)
        end
    end
    scopes[2] = {}
    for _, list in ipairs(lists) do
        for _, st in ipairs(list) do walk(st) end
    end
end

-- ---- built-in names ----

local type_sizes = { float = 1, int = 1, vec2 = 2, vec3 = 3, vec4 = 4 }
local function is_sampler(t) return t:sub(1, 7) == "sampler" end

local builtin_uniforms = {
    vxl_Light_VPMAT = { type = "mat4", state = "LIGHT_VIEWPROJ_MATRIX" },
    vxl_PREVIOUS_MVP_MATRIX = { type = "mat4", state = "PREV_MODELVIEW_PROJECTION_MATRIX" },
    vxl_INVERSE_VMAT = { type = "mat4", state = "VIEW_MATRIX", transform = "INVERSE" },
    vxl_FARCLIP = { type = "float", state = "FAR_CLIP", default = { 100 } },
    vxl_Light_RANGE = { type = "float", state = "LIGHT_RANGE" },
    vxl_Texdim = { type = "vec3", state = "TEXDIM" },
}
for n = 0, 7 do
    builtin_uniforms["vxl_Light_VPMAT" .. n] = { type = "mat4", state = "LIGHT_VIEWPROJ_MATRIX" .. n }
    builtin_uniforms["vxl_Light_RANGE" .. n] = { type = "float", state = "LIGHT_RANGE" .. n }
end

local position_ls = "*vxl_INVERSE_VMAT*vec4(vxl_Surface_position.xyz, 1.0)"

-- The varying of that name: {type, expression, priority, uses}, or nil.
local function builtin_varying(name, vtf_unit)
    local fixed = {
        vxl_Surface_position = { "vec4", "gl_ModelViewMatrix*gl_Vertex", 0 },
        vxl_Surface_mvp_position = { "vec4", "gl_ModelViewProjectionMatrix*gl_Vertex", 0 },
        vxl_Surface_prev_mvp_position = { "vec4", "vxl_PREVIOUS_MVP_MATRIX*gl_Vertex", 0, { "vxl_PREVIOUS_MVP_MATRIX" } },
        vxl_Surface_position_ls = { "vec4", "vxl_Light_VPMAT" .. position_ls, 1,
            { "vxl_Light_VPMAT", "vxl_INVERSE_VMAT", "vxl_Surface_position" } },
        vxl_Surface_normal = { "vec3", "gl_NormalMatrix*gl_Normal", 0 },
        vxl_Surface_tangent = { "vec3", "gl_NormalMatrix*vxl_Tangent", 0, { "vxl_Tangent" } },
        vxl_Surface_bitangent = { "vec3", "cross(vxl_Surface_normal, vxl_Surface_tangent)", 1,
            { "vxl_Surface_normal", "vxl_Surface_tangent" } },
    }
    local v = fixed[name]
    if not v then
        if name == "vxl_Surface_filtered_normal" then
            if vtf_unit then
                local uv = "vxl_Surface_texcoord" .. vtf_unit
                v = { "vec3", "filter_normal(" .. uv .. ", 0.001, heightmap)", 1, { uv, "heightmap" } }
            else
                v = { "vec3", "filter_normal(vxl_Surface_texcoord0, 1.0/vxl_Texdim.x, heightmap)", 1,
                    { "vxl_Surface_texcoord0", "vxl_Texdim", "heightmap" } }
            end
        else
            local which, unit = name:match("^vxl_Surface_(tex%a+)(%d%d?)$")
            unit = tonumber(unit)
            if not unit or unit > 15 then
                local light = tonumber(name:match("^vxl_Surface_position_ls(%d)$"))
                if not light or light < 1 or light > 8 then return nil end
                local matrix = "vxl_Light_VPMAT" .. (light - 1)
                v = { "vec4", matrix .. position_ls, 1, { matrix, "vxl_INVERSE_VMAT", "vxl_Surface_position" } }
            elseif which == "texcoord" then
                v = { "vec2", "vec2(gl_TextureMatrix[" .. unit .. "] * gl_MultiTexCoord0)", 0 }
            elseif which == "texdim" then
                v = { "vec2", "vec2(abs(gl_TextureMatrix[" .. unit .. "][0][0]), abs(gl_TextureMatrix[" .. unit
                    .. "][1][1]))", 0 }
            else
                return nil
            end
        end
    end
    return { name = name, type = v[1], expression = v[2], priority = v[3], uses = v[4] or {} }
end

local builtin_attributes = { vxl_Tangent = { name = "vxl_Tangent", type = "vec3", state = "TANGENT" } }

-- ---- parameters ----

local type_rank = { float = 1, int = 2, vec2 = 3, vec3 = 4, vec4 = 5, mat2 = 6, mat3 = 7, mat4 = 8 }
local function rank(t)
    if is_sampler(t) then t = "int" end
    return type_rank[t] or 9
end

-- By type, then by name in byte order.
local function sort_uniforms(list)
    table.sort(list, function(a, b)
        local ra, rb = rank(a.type), rank(b.type)
        if ra ~= rb then return ra < rb end
        if a.name ~= b.name then return a.name < b.name end
        return (a.order or 0) < (b.order or 0)
    end)
    return list
end

local function format_float(x)
    if x ~= x or x == math.huge or x == -math.huge then return "0.0" end
    if x == math.floor(x) and math.abs(x) < 1e15 then return string.format("%d.0", x) end
    local s = string.format("%.7g", x)
    if s:find("e") then s = string.format("%.12f", x):gsub("0+$", "") end
    return s
end

local function format_int(x)
    if x ~= x then return "0" end
    x = math.max(-2147483648, math.min(2147483647, x))
    return string.format("%d", x >= 0 and math.floor(x) or math.ceil(x))
end

-- A default as the description writes it: samplers as an integer, other
-- numbers with a decimal point, several numbers separated by spaces.
local function format_default(default, typ)
    if default == nil then return nil end
    if type(default) == "number" then default = { default } end
    if type(default) ~= "table" then return nil end
    local parts = {}
    for i, x in ipairs(default) do
        if type(x) ~= "number" then return nil end
        parts[i] = is_sampler(typ) and #default == 1 and format_int(x) or format_float(x)
    end
    if #parts == 0 then return nil end
    return table.concat(parts, " ")
end
M.format_default = format_default

local function zeros(typ)
    local n = type_sizes[typ] or (is_sampler(typ) and 1)
    if not n then return nil end
    local z = {}
    for i = 1, n do z[i] = 0 end
    return z
end

-- The values of a default record {name, type, default}: a table or a number.
local function default_values(record)
    if type(record) ~= "table" then return nil end
    return record.default
end

-- The texture units the material's own samplers read: one past the highest
-- of a samplerVxlN's N and a sampler default's unit, 0 for none.
function M.units_used(material)
    local units = 0
    for _, u in ipairs(split(material.code, "accumulate", "the material").uniforms) do
        local n = tonumber(u.type:match("^samplerVxl(%d+)$"))
        local record = (material.defaults or {})[u.name]
        local default = type(record) == "table" and record.default
        if type(default) == "table" then default = default[1] end
        if not n and is_sampler(u.type) and type(default) == "number" then n = default end
        if n and n == n and n + 1 > units then units = math.floor(n) + 1 end
    end
    return units
end

-- ---- compilation ----

local statements = Language.parse_statements

-- transform(material, lights, fog, targets) -> description data, programs.
function M.transform(material, lights, fog, targets)
    local counter = { n = 0 }
    material = material or {}
    lights = lights or {}
    targets = tonumber(targets) or 1
    local mdefaults = material.defaults or {}

    local materials, light_programs, shadow_count = {}, {}, 0
    for i, light in ipairs(lights) do
        materials[i] = material_program(material.code, i - 1)
        light_programs[i] = light_program(light, i, materials[i].uses_to_light)
        if light.shadows then shadow_count = shadow_count + 1 end
    end
    local first = materials[1] or material_program(material.code, 0)

    -- The fragment body, in the order it runs.
    local body = statements("vxl_Material.color = vec4(0., 0., 0., 0.);")
    local function append(list)
        for _, s in ipairs(list) do body[#body + 1] = s end
    end
    local view_at = #body + 1
    append(first.before)
    for i, lp in ipairs(light_programs) do
        -- A light's statements before its block are repeated too, per light.
        uniquify({ lp.before, lp.body }, counter)
        local mblock = materials[i].block and materials[i].block.list or {}
        uniquify({ mblock }, counter)
        append(lp.before)
        append(lp.body)
        append(mblock)
    end
    append(first.after)
    if fog == "exp" or fog == "exp2" or fog == "linear" then
        append(statements("vxl_Material.color = fog_" .. fog ..
            "(vxl_Material.color, length(vxl_Surface_position.xyz));"))
    end
    if targets <= 1 then
        append(statements("gl_FragColor = vxl_Material.color;"))
    else
        append(statements("gl_FragData[0] = vxl_Material.color;\n" ..
            "gl_FragData[1] = vec4(Nn, length(vxl_Surface_position.xyz) / vxl_FARCLIP);"))
    end
    if targets >= 3 then
        append(statements(
            "vec2 vxl_mvp_a = (vxl_Surface_mvp_position.xy / vxl_Surface_mvp_position.w) * 0.5 + 0.5;\n" ..
            "vec2 vxl_mvp_b = (vxl_Surface_prev_mvp_position.xy / vxl_Surface_prev_mvp_position.w) * 0.5 + 0.5;\n" ..
            "gl_FragData[2] = vec4(vxl_mvp_a - vxl_mvp_b, 0., 0.);"))
    end
    local used = ids_of(body, {})
    if used.vxl_Surface_view then
        table.insert(body, view_at, statements("vec3 vxl_Surface_view = -vec3(vxl_Surface_position);")[1])
        used.vxl_Surface_position = true
    end

    -- The material's own uniforms; "vtf" is the vertex program's heightmap.
    local vertex_uniforms, fragment_uniforms = {}, {}
    local vtf_unit, heightmap
    local material_uniforms = {}
    for _, u in ipairs(first.uniforms) do
        local record = mdefaults[u.name]
        if u.name == "vtf" then
            vtf_unit = tonumber(u.type:match("^samplerVxl(%d+)$")) or 0
            record = record or mdefaults.heightmap
            heightmap = { name = "heightmap", alias = "heightmap", type = "sampler2D",
                default = default_values(record) or zeros("sampler2D") }
            material_uniforms[#material_uniforms + 1] = heightmap
        else
            local entry = { name = u.name, alias = u.name, type = u.type, default = default_values(record) or zeros(u.type) }
            fragment_uniforms[#fragment_uniforms + 1] = entry
            material_uniforms[#material_uniforms + 1] = entry
        end
    end
    if vtf_unit then
        used["vxl_Surface_texcoord" .. vtf_unit] = true
        used.vxl_Surface_normal = true
        used.vxl_Surface_position = true
    end
    if first.uses_to_light then used.vxl_Surface_position = true end

    -- Light uniforms, named after their light.
    local light_uniforms = {}
    for i, lp in ipairs(light_programs) do
        local list = {}
        local ldefaults = lights[i].defaults or {}
        for _, u in ipairs(lp.uniforms) do
            local entry = { name = u.name, alias = u.alias, type = u.type,
                default = default_values(ldefaults[u.alias]) or zeros(u.type) }
            fragment_uniforms[#fragment_uniforms + 1] = entry
            list[#list + 1] = entry
        end
        light_uniforms[i] = list
    end
    if shadow_count > 0 then
        fragment_uniforms[#fragment_uniforms + 1] = { name = "vsm_params", type = "vec3", default = { 0.005, 0.00002, 0.4 } }
    end

    -- Varyings the fragment body reads, and what their vertex expressions need.
    local declared = {}
    for _, u in ipairs(fragment_uniforms) do declared[u.name] = true end
    local varyings, attributes, vertex_names = {}, {}, {}
    local pending, seen = {}, {}
    for name in pairs(used) do pending[#pending + 1] = name end
    table.sort(pending)
    while #pending > 0 do
        local name = table.remove(pending, 1)
        if not seen[name] then
            seen[name] = true
            local v = builtin_varying(name, vtf_unit)
            if v then
                varyings[#varyings + 1] = v
                for _, u in ipairs(v.uses) do
                    vertex_names[u] = true
                    pending[#pending + 1] = u
                end
            end
        end
    end
    for name in pairs(used) do
        local b = builtin_uniforms[name]
        if b and not declared[name] then
            fragment_uniforms[#fragment_uniforms + 1] = { name = name, type = b.type, default = b.default,
                state = b.state, transform = b.transform }
        end
    end
    local vnames = {}
    for name in pairs(vertex_names) do vnames[#vnames + 1] = name end
    table.sort(vnames)
    for _, name in ipairs(vnames) do
        local b = builtin_uniforms[name]
        if b then
            vertex_uniforms[#vertex_uniforms + 1] = { name = name, type = b.type, default = b.default,
                state = b.state, transform = b.transform }
        elseif builtin_attributes[name] then
            attributes[#attributes + 1] = builtin_attributes[name]
        end
    end
    if heightmap and (vtf_unit or vertex_names.heightmap) then
        vertex_uniforms[#vertex_uniforms + 1] = heightmap
    elseif vertex_names.heightmap then
        vertex_uniforms[#vertex_uniforms + 1] = { name = "heightmap", type = "sampler2D", default = { 0 } }
    end
    table.sort(varyings, function(a, b)
        if a.priority ~= b.priority then return a.priority < b.priority end
        return a.name < b.name
    end)

    -- The vertex body.
    local vtext = {}
    for _, v in ipairs(varyings) do
        if not (vtf_unit and v.name == "vxl_Surface_position") then
            vtext[#vtext + 1] = v.name .. " = " .. v.expression .. ";"
        end
    end
    if vtf_unit then
        vtext[#vtext + 1] = "vec4 pos = sample_vertex(vxl_Surface_texcoord" .. vtf_unit ..
            ", heightmap, vxl_Surface_normal);"
        vtext[#vtext + 1] = "gl_Position = gl_ProjectionMatrix * pos;"
        vtext[#vtext + 1] = "vxl_Surface_position = gl_ModelViewMatrix * pos;"
    else
        vtext[#vtext + 1] = "gl_Position = ftransform();"
    end

    sort_uniforms(vertex_uniforms)
    sort_uniforms(fragment_uniforms)
    local vertex = { name = "vs", type = "vertex", attributes = attributes, uniforms = vertex_uniforms,
        varyings = varyings, body = statements(table.concat(vtext, "\n")) }
    local fragment = { name = "fs", type = "fragment", attributes = {}, uniforms = fragment_uniforms,
        varyings = varyings, body = body }

    local parameters = {}
    for _, program in ipairs({ vertex, fragment }) do
        for _, u in ipairs(program.uniforms) do
            parameters[#parameters + 1] = {
                name = u.name, type = is_sampler(u.type) and "int" or u.type, default = format_default(u.default, u.type),
                program = program.name, state = u.state, transform = u.transform, order = #parameters,
            }
        end
    end
    sort_uniforms(parameters)

    local description = { parameters = parameters, attributes = attributes, textures = material.textures or {},
        programs = { vertex = vertex, fragment = fragment } }
    local compiled = { material = { uniforms = material_uniforms }, lights = {} }
    for i in ipairs(light_programs) do compiled.lights[i] = { uniforms = light_uniforms[i] } end
    return description, compiled
end

return M
