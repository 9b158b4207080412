-- The generator script of the material system's Lua state: the globals the C
-- side calls, the built-in material and light definitions, and the drive of
-- the compiler and the writer. `system` is the material system's userdata.
local Program2 = require("Program2")
local Template = require("Template")

local default_material_code = [[
void main()
{
    vec3 Vn = normalize(vxl_Surface.view);
    vec3 Nn = normalize(vxl_Surface.normal);
    accumulate {
        vec3 L = normalize(vxl_Surface.toLight);
        vxl_Material.color += vxl_Material.emission;
        vxl_Material.color += vxl_Material.ambient * (vxl_Light.ambient + vxl_LightModel.ambient);
        vxl_Material.color += vxl_Material.diffuse * vxl_Light.diffuse * lambertian(Nn, L);
        vxl_Material.color += vxl_Material.specular * vxl_Light.specular * blinn(Vn, Nn, L, vxl_Material.shininess);
    }
}
]]

local attenuation = [[
        float d = length(vxl_Surface.position.xyz - vxl_Light.position.xyz);
        float attenuation = 1. / (vxl_Light.constantAttenuation + vxl_Light.linearAttenuation * d +
                                  vxl_Light.quadraticAttenuation * d * d);
]]

local spot_cone = [[
        float s = dot(vxl_Light.toEyePosition, normalize(vxl_Light.spotDirection));
        float spot = s > vxl_Light.spotCosCutoff ? pow(s, vxl_Light.spotExponent) : 0.;
        attenuation = attenuation * spot;
]]

local function light_code(uniforms, statements, ambient, lit)
    return uniforms .. "void main()\n{\n    illuminate {\n" .. statements ..
        "        vxl_Light.ambient = vxl_Light.ambient" .. ambient .. ";\n" ..
        "        vxl_Light.diffuse = vxl_Light.diffuse" .. lit .. ";\n" ..
        "        vxl_Light.specular = vxl_Light.specular" .. lit .. ";\n    }\n}\n"
end

local shadow_map = "uniform sampler2D shadowMap;\n\n"

local builtin_lights = {
    default = light_code("", attenuation, " * attenuation", " * attenuation"),
    directional = light_code("", "", "", ""),
    spot = light_code("", attenuation .. spot_cone, " * attenuation", " * attenuation"),
}
builtin_lights.point = builtin_lights.default

local builtin_shadowed_lights = {
    directional = light_code(shadow_map, [[
        float shadow = compute_shadow(shadowMap, vxl_Surface.position_ls, vxl_Surface.position_ls.z * 0.5 + 0.5,
                                      vsm_params);
]], "", " * shadow"),
    point = light_code(shadow_map, attenuation .. [[
        float shadow = compute_shadow(shadowMap, vxl_Surface.position_ls, d / vxl_Light_RANGE, vsm_params);
]], " * attenuation", " * attenuation * shadow"),
    spot = light_code(shadow_map, attenuation .. spot_cone .. [[
        float shadow = 1.;
        if (s > vxl_Light.spotCosCutoff)
            shadow = compute_shadow(shadowMap, vxl_Surface.position_ls, d / vxl_Light_RANGE, vsm_params);
]], " * attenuation", " * attenuation * shadow"),
}

local function default_light()
    return { name = "default", code = builtin_lights.default, shadows = false, defaults = {} }
end

local function default_material()
    return { name = "default", code = default_material_code, defaults = {}, textures = {} }
end

local lights = { default_light() }
local material = default_material()
local fog_type = "none"
local texunits = 0
local targets = 1
local last_compilation = nil

function set_fog_type(t)
    fog_type = tostring(t)
end

function set_texunits(n)
    texunits = tonumber(n) or 0
end

function set_targets(n)
    targets = tonumber(n) or 1
end

function setmaterial(name, code)
    if name == "default" or type(code) ~= "string" then
        material = default_material()
    else
        material = { name = name, code = code, defaults = {}, textures = {} }
    end
end

function setmaterial_param(name, typ, values)
    material.defaults[name] = { name = name, type = typ, default = values }
end

function setmaterial_texture(text)
    material.textures[#material.textures + 1] = text
end

function setlight_param(index, name, typ, default)
    local light = lights[(tonumber(index) or -1) + 1]
    if light then light.defaults[name] = { name = name, type = typ, default = default } end
end

function verify(system, code)
    return true, code
end

function generate(system, context)
    local n = system:nlights(context)
    lights = {}
    for i = 1, math.max(1, n) do lights[i] = default_light() end
    -- Shadow maps take the units after every one the material reads, also
    -- those its own samplers declare beyond its inputs (a lookup table).
    local units = math.max(texunits, Program2.units_used(material))
    for i = 1, n do
        local name = system:lightname(context, i - 1)
        local shadows = system:lightshadows(context, i - 1) == 1
        local code = system:lightcode(context, i - 1)
        if code == nil then code = (shadows and builtin_shadowed_lights or builtin_lights)[name] end
        if name ~= "default" and code ~= nil then
            lights[i] = { name = name, code = code, shadows = false, defaults = {} }
        end
        if shadows then
            setlight_param(i - 1, "shadowMap", "sampler2D", units)
            units = units + 1
            lights[i].shadows = true
        end
        system:set_lightparams(name, i - 1)
    end
    local description, compiled = Program2.transform(material, lights, fog_type, targets)
    last_compilation = compiled
    return Template.render("vxs", description)
end

function mtl_params(system, list)
    if not last_compilation then return end
    for _, u in ipairs(last_compilation.material.uniforms) do
        system:create_param(list, u.name, u.type, u.alias)
    end
end

function light_params(system, list, index)
    local program = last_compilation and last_compilation.lights[(tonumber(index) or -1) + 1]
    if not program then return end
    for _, u in ipairs(program.uniforms) do
        system:create_param(list, u.name, u.type, u.alias, u.default)
    end
end
