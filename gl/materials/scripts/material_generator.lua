-- The writer of material definitions from a diffuse and a specular model,
-- texture slots and options. Slots are walked in byte order of their names,
-- so their units and the texts written are the same every time.
local codetemplate = require("codetemplate")

local M = {}

local lut_texture = {
    name = "ONlut", file = "oren-nayer.lut.exr", rectangle = "0", filter = "none none",
    wrap = "clampedge clampedge", mipmap = "none", anisotropy = "0", sampler = "sampler2D",
}
local texture_fields = { "name", "file", "rectangle", "filter", "wrap", "mipmap", "anisotropy" }

local function float_uniform(name, default) return { name = name, type = "float", default = default } end

local diffuse_models = {
    lambert = { expression = "lambertian(Nn, L)", uniforms = {} },
    oren_nayer = { expression = "oren_nayer(Vn, Nn, L, roughness)", uniforms = { float_uniform("roughness", "1") } },
    oren_nayer_lut = { expression = "oren_nayer_lut(ONlut, Vn, Nn, L, roughness)",
        uniforms = { float_uniform("roughness", "1") }, textures = { lut_texture } },
    toon = { expression = "toon(Nn, L, diffuse_size, diffuse_smooth)",
        uniforms = { float_uniform("diffuse_size", "0.3"), float_uniform("diffuse_smooth", "0.1") } },
    minnaert = { expression = "minnaert(Vn, Nn, L, darkness)", uniforms = { float_uniform("darkness", "0.3") } },
}

local specular_models = {
    blinn = { expression = "blinn(Vn, Nn, L, shininess)", uniforms = {} },
    phong = { expression = "specular_phong(Vn, Nn, L, shininess)", uniforms = {} },
    toon = { expression = "toonspecular(Vn, Nn, L, shininess, specular_size, specular_smooth)",
        uniforms = { float_uniform("specular_size", "0.3"), float_uniform("specular_smooth", "0.1") } },
    ward = { expression = "ward(Vn, Nn, L, shininess*0.01)", uniforms = {} },
    cook_torrance = { expression = "cook_torrance(Vn, Nn, L, shininess*0.01)", uniforms = {} },
}

local models = { diffuse = diffuse_models, specular = specular_models }
local option_names = { "shadow", "fresnel", "bump", "parallax", "ambient_occlusion", "vtf", "vtf_normals" }

local state

function M.reset()
    state = { diffuse = "lambert", specular = "blinn", textures = {}, options = {} }
    for _, name in ipairs(option_names) do state.options[name] = false end
end
M.reset()

function M.material_type(component, model)
    local known = models[component]
    if known and known[model] then state[component] = model end
end

local function slot(name, sampler) return { name = name, sampler = sampler or "samplerVxl" } end

function M.enable_texture(name, enable)
    if name == "shininess" then name = "glossmap" end
    state.textures[name] = enable and slot(name) or nil
end

function M.set_option(name, enable)
    local options, textures = state.options, state.textures
    options[name] = enable
    if name == "vtf_normals" then
        options.bump = enable
        textures.heightmap = nil
        name = "bump"
    end
    if name == "fresnel" then
        if not options.cubemap then textures.environment = enable and slot("fresnel") or nil end
    elseif name == "cubemap" then
        if enable then
            textures.environment = slot("cubemap", "samplerCube")
        else
            textures.environment = options.fresnel and slot("cubemap") or nil
        end
    elseif name == "vtf" then
        if enable then textures.heightmap = nil end
        textures.vtf = enable and slot("vtf") or nil
    elseif name == "bump" then
        if not enable then
            textures.normals, textures.vtf = nil, nil
        elseif options.vtf_normals then
            textures.vtf = slot("vtf_normals")
        else
            textures.normals = slot("bump")
        end
    elseif name == "parallax" then
        textures.heightmap = enable and slot("parallax") or nil
    end
end

function M.get_name()
    local parts = { "vxl.material", state.diffuse, state.specular }
    for _, name in ipairs({ "emission", "ambient", "diffuse", "specular" }) do
        if state.textures[name] then parts[#parts + 1] = name end
    end
    for _, name in ipairs({ "bump", "parallax", "fresnel", "cubemap", "vtf", "vtf_normals" }) do
        if state.options[name] then parts[#parts + 1] = name end
    end
    return table.concat(parts, ".")
end

-- The slot names in byte order.
local function slot_names()
    local names = {}
    for name in pairs(state.textures) do names[#names + 1] = name end
    table.sort(names)
    return names
end

local function float_text(default)
    return default:find("[.eE]") and default or default .. ".0"
end

-- The uniforms of the definition in declaration order, each {name, type,
-- default}, and the unit of every slot and model texture by name.
local function uniforms_and_units()
    local uniforms, units = {}, {}
    local function add(u) uniforms[#uniforms + 1] = u end
    local unit = 0
    for _, name in ipairs(slot_names()) do
        local s = state.textures[name]
        units[name] = unit
        add({ name = name, type = s.sampler == "samplerCube" and "samplerCube" or "samplerVxl" .. unit,
            default = tostring(unit) })
        unit = unit + 1
    end
    local model_textures = {}
    for _, component in ipairs({ "diffuse", "specular" }) do
        for _, t in ipairs(models[component][state[component]].textures or {}) do
            units[t.name] = unit
            model_textures[#model_textures + 1] = t
            unit = unit + 1
        end
    end
    if state.options.parallax then add(float_uniform("height", "0.1")) end
    if state.options.fresnel then
        add(float_uniform("eta", "1.2"))
        add(float_uniform("fresnel", "0.3"))
    end
    for _, component in ipairs({ "diffuse", "specular" }) do
        for _, u in ipairs(models[component][state[component]].uniforms) do add(u) end
    end
    for _, t in ipairs(model_textures) do add({ name = t.name, type = t.sampler, default = tostring(units[t.name]) }) end
    for _, u in ipairs(uniforms) do
        if u.type == "float" then u.default = float_text(u.default) end
    end
    return uniforms, units, model_textures
end

local function lookup(sampler, unit, at)
    return "textureVxl" .. unit .. "(" .. sampler .. ", " .. at .. ")"
end

local function texcoord(unit) return "vxl_Surface.texcoord" .. unit end

local tangent_frame = {
    "vec3 Tb = normalize(vxl_Surface.tangent);",
    "vec3 Bb = normalize(vxl_Surface.bitangent);",
    "vec3 Nb = normalize(vxl_Surface.normal);",
    "mat3 local = mat3(Tb, Bb, Nb);",
}

local function normal_lines(units)
    local options, textures = state.options, state.textures
    local out = {}
    local function add(line) out[#out + 1] = line end
    if options.parallax and textures.heightmap then
        for _, line in ipairs(tangent_frame) do add(line) end
        local h = units.heightmap
        local normals = textures.normals and "normals" or "heightmap"
        local n = units[normals]
        add("vec3 Vb = local * Vn;")
        add("float hbias = height * (" .. lookup("heightmap", h, texcoord(h)) .. ".r - 0.5);")
        add("vec2 normal_uv = " .. texcoord(n) .. " + vxl_Surface.texdim" .. n .. " * hbias * " ..
            lookup(normals, n, texcoord(n)) .. ".b * Vb.xy;")
        add("vec3 Nn = local * (" .. lookup(normals, n, "normal_uv") .. ".xyz * 2. - 1.);")
    elseif options.bump then
        for _, line in ipairs(tangent_frame) do add(line) end
        if options.vtf_normals then
            add("vec3 Nn = normalize(vxl_Surface.filtered_normal);")
        else
            add("vec3 Nn = normalize(" .. lookup("normals", units.normals, texcoord(units.normals)) ..
                ".xyz * 2. - 1.);")
        end
        add("Nn = local * Nn;")
    else
        add("vec3 Nn = normalize(vxl_Surface.normal);")
    end
    return out
end

local function environment_lines(units)
    local out = {
        "vec3 Pn = normalize(vxl_Surface.position.xyz);",
        "vec3 Reflect = reflect(Pn, Nn);",
        "vec3 Refract = refract(-Vn, Nn, eta);",
    }
    local env = state.textures.environment
    if not env then return out end
    if env.sampler == "samplerCube" then
        out[#out + 1] = "vec4 env = mix(textureCube(environment, Reflect), textureCube(environment, Refract), fresnel);"
    else
        local e = units.environment
        local size = "vxl_Surface.texdim" .. e
        out[#out + 1] = "vec2 reflect_uv = sphere_map(Reflect) * " .. size .. ";"
        out[#out + 1] = "vec2 refract_uv = sphere_map(Refract) * " .. size .. ";"
        out[#out + 1] = "vec4 env = mix(" .. lookup("environment", e, "reflect_uv") .. ", " ..
            lookup("environment", e, "refract_uv") .. ", fresnel);"
    end
    return out
end

local function code(uniforms, units)
    local textures = state.textures
    local lines = {}
    local function add(line) lines[#lines + 1] = line end
    for _, u in ipairs(uniforms) do add("uniform " .. u.type .. " " .. u.name .. ";") end
    add("")
    add("void main()")
    add("{")
    local body = { "vec3 Vn = normalize(vxl_Surface.view);" }
    local function add_all(list) for _, line in ipairs(list) do body[#body + 1] = line end end
    add_all(normal_lines(units))
    local env = state.options.fresnel and textures.environment
    if state.options.fresnel then add_all(environment_lines(units)) end
    for _, name in ipairs({ "diffuse", "specular", "glossmap", "ambient", "emission" }) do
        if textures[name] then
            body[#body + 1] = "vec4 " .. name .. "_tex = " .. lookup(name, units[name], texcoord(units[name])) .. ";"
        end
    end
    local function times(name) return textures[name] and " * " .. name .. "_tex" or "" end
    add(codetemplate.block(body, "    "))
    add("    accumulate {")
    add(codetemplate.block({
        "vec3 L = normalize(vxl_Surface.toLight);",
        "float shininess = vxl_Material.shininess" .. (textures.glossmap and " * glossmap_tex.r" or "") .. ";",
        "float mat_diffuse = " .. diffuse_models[state.diffuse].expression .. ";",
        "float mat_specular = " .. specular_models[state.specular].expression .. ";",
        "vxl_Material.color += vxl_Material.emission" .. times("emission") .. ";",
        "vxl_Material.color += vxl_Material.ambient * (vxl_Light.ambient + vxl_LightModel.ambient)" ..
            times("diffuse") .. ";",
        "vxl_Material.color += vxl_Material.diffuse * vxl_Light.diffuse * mat_diffuse" ..
            (env and " * env" or "") .. times("diffuse") .. ";",
        "vxl_Material.color += vxl_Material.specular * vxl_Light.specular * mat_specular" .. times("specular") .. ";",
    }, "        "))
    add("    }")
    if textures.ambient then add("    vxl_Material.color *= ambient_tex;") end
    add("}")
    return table.concat(lines, "\n")
end

function M.get_material()
    local esc = codetemplate.escape
    local uniforms, units, model_textures = uniforms_and_units()
    local out = {
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<vexilmaterial name="vxl.gl.material.autogenerated">',
        "\t<description>automatically generated material</description>",
    }
    for _, u in ipairs(uniforms) do
        out[#out + 1] = '\t<param name="' .. esc(u.name) .. '" type="' .. esc(u.type) .. '" default="' ..
            esc(u.default) .. '" />'
    end
    for _, t in ipairs(model_textures) do
        local attributes = {}
        for i, field in ipairs(texture_fields) do attributes[i] = field .. '="' .. esc(t[field]) .. '"' end
        out[#out + 1] = "\t<texture " .. table.concat(attributes, " ") .. " />"
    end
    out[#out + 1] = '\t<material name="' .. esc(M.get_name()) .. '">'
    out[#out + 1] = "<![CDATA[\n" .. code(uniforms, units) .. "\n]]>"
    out[#out + 1] = "\t</material>"
    out[#out + 1] = "</vexilmaterial>"
    return table.concat(out, "\n") .. "\n"
end

return M
