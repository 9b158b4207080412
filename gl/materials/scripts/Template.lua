-- The writers of compiled programs: render(rule, data) with the rules "glsl"
-- (one program as GLSL text) and "vxs" (the shader description of a
-- compilation), and the GLSL function library both programs begin with.
local codetemplate = require("codetemplate")

local M = {}

-- ---- the material language's own syntax ----

local expression

local function list_text(list)
    local parts = {}
    for i, e in ipairs(list) do parts[i] = expression(e) end
    return table.concat(parts, ", ")
end

expression = function(e)
    local k = e.k
    if k == "id" or k == "type" then return e.name end
    if k == "num" then return e.text end
    if k == "call" then return expression(e.fn) .. "(" .. list_text(e.args) .. ")" end
    if k == "field" then return expression(e.obj) .. "." .. e.name end
    if k == "index" then return expression(e.obj) .. "[" .. expression(e.idx) .. "]" end
    if k == "post" then return expression(e.e) .. e.op end
    if k == "unary" then
        -- "- -x" must not print as a decrement.
        local inner = expression(e.e)
        if e.e.k == "unary" then inner = "(" .. inner .. ")" end
        return e.op .. inner
    end
    if k == "bin" or k == "assign" then return expression(e.l) .. " " .. e.op .. " " .. expression(e.r) end
    if k == "cond" then return expression(e.c) .. " ? " .. expression(e.a) .. " : " .. expression(e.b) end
    if k == "paren" then return "(" .. expression(e.e) .. ")" end
    if k == "seq" then return list_text(e.list) end
    error("Template: no text for the expression " .. tostring(k), 0)
end
M.expression = expression

local statement

local function declaration_text(s)
    local parts = {}
    for i, d in ipairs(s.decls) do
        parts[i] = d.init and d.name .. " = " .. expression(d.init) or d.name
    end
    local head = (s.qual and s.qual .. " " or "") .. s.type
    if #parts == 0 then return head .. ";" end
    return head .. " " .. table.concat(parts, ", ") .. ";"
end

-- The statement's lines, appended to `out` after `indent`.
statement = function(s, indent, out)
    local k = s.k
    local inner = indent .. "    "
    local function sub(body)
        if body.k == "block" then
            statement(body, indent, out)
        else
            statement(body, inner, out)
        end
    end
    if k == "decl" then
        out[#out + 1] = indent .. declaration_text(s)
    elseif k == "expr" then
        out[#out + 1] = indent .. (s.e and expression(s.e) or "") .. ";"
    elseif k == "empty" then
        out[#out + 1] = indent .. ";"
    elseif k == "block" then
        out[#out + 1] = indent .. "{"
        for _, c in ipairs(s.list) do statement(c, inner, out) end
        out[#out + 1] = indent .. "}"
    elseif k == "if" then
        out[#out + 1] = indent .. "if (" .. expression(s.c) .. ")"
        sub(s.t)
        if s.f then
            out[#out + 1] = indent .. "else"
            sub(s.f)
        end
    elseif k == "while" then
        out[#out + 1] = indent .. "while (" .. expression(s.c) .. ")"
        sub(s.body)
    elseif k == "do" then
        out[#out + 1] = indent .. "do"
        sub(s.body)
        out[#out + 1] = indent .. "while (" .. expression(s.c) .. ");"
    elseif k == "for" then
        local init = s.init.k == "decl" and declaration_text(s.init)
            or ((s.init.e and expression(s.init.e) or "") .. ";")
        out[#out + 1] = indent .. "for (" .. init .. " " .. (s.cond and expression(s.cond) or "") .. "; "
            .. (s.step and expression(s.step) or "") .. ")"
        sub(s.body)
    elseif k == "jump" then
        out[#out + 1] = indent .. s.word .. (s.e and " " .. expression(s.e) or "") .. ";"
    elseif k == "integrate" then
        -- Only the body of an integration statement is code.
        sub(s.body)
    else
        error("Template: no text for the statement " .. tostring(k), 0)
    end
end

function M.statements(list, indent)
    local out = {}
    for _, s in ipairs(list) do statement(s, indent or "", out) end
    return out
end

-- ---- the function library ----

M.vertex_library = [[
#version 120

vec3 filter_normal(vec2 uv, float texelsize, sampler2D tex)
{
    float h0 = texture2D(tex, uv + texelsize * vec2(0., -1.)).r;
    float h1 = texture2D(tex, uv + texelsize * vec2(-1., 0.)).r;
    float h2 = texture2D(tex, uv + texelsize * vec2(1., 0.)).r;
    float h3 = texture2D(tex, uv + texelsize * vec2(0., 1.)).r;
    vec3 va = normalize(vec3(1., 0., h1 - h0));
    vec3 vb = normalize(vec3(0., 1., h3 - h2));
    return cross(va, vb);
}

vec4 sample_vertex(vec2 uv, sampler2D tex, vec3 normal)
{
    float height = texture2D(tex, uv).r;
    return gl_ModelViewMatrix * gl_Vertex + normalize(vec4(normal, 1.)) * height;
}
]]

M.fragment_library = [[
#version 120
#define PI (3.1415926535898)
#define vxl_LightModel gl_LightModel

struct Material {
    vec4 color;
};

struct Light {
    vec4 ambient;
    vec4 diffuse;
    vec4 specular;
    vec3 toEyePosition;
};

float lambertian(vec3 Nn, vec3 L)
{
    return max(dot(Nn, L), 0.);
}

float oren_nayer_with(vec3 Vn, vec3 Nn, vec3 L, float roughness, float angle_term)
{
    float r2 = roughness * roughness;
    float A = 1. - 0.5 * r2 / (r2 + 0.33);
    float B = 0.45 * r2 / (r2 + 0.09);
    float VdotN = dot(Vn, Nn);
    float LdotN = dot(L, Nn);
    float irradiance = max(LdotN, 0.);
    float c = max(dot(normalize(Vn - Nn * VdotN), normalize(L - Nn * LdotN)), 0.);
    return (A + B * c * angle_term) * irradiance;
}

float oren_nayer(vec3 Vn, vec3 Nn, vec3 L, float roughness)
{
    float theta_r = acos(dot(Vn, Nn));
    float theta_i = acos(dot(L, Nn));
    return oren_nayer_with(Vn, Nn, L, roughness, sin(max(theta_r, theta_i)) * tan(min(theta_r, theta_i)));
}

float oren_nayer_lut(sampler2D ONtex, vec3 Vn, vec3 Nn, vec3 L, float roughness)
{
    vec2 at = vec2(dot(Vn, Nn), dot(L, Nn)) * 0.5 + 0.5;
    return oren_nayer_with(Vn, Nn, L, roughness, texture2D(ONtex, at).r);
}

float toon(vec3 Nn, vec3 L, float size, float smooth_width)
{
    float v = dot(Nn, L);
    float t = 1. - size;
    return smoothstep(t - 0.5 * smooth_width, t + 0.5 * smooth_width, v);
}

float minnaert(vec3 Vn, vec3 Nn, vec3 L, float darkness)
{
    float NL = max(dot(Nn, L), 0.);
    float NV = max(dot(Nn, Vn), 0.);
    return pow(NL, darkness + 1.) * pow(1. - NV, 1. - darkness);
}

float blinn(vec3 Vn, vec3 Nn, vec3 L, float Ns)
{
    vec3 H = normalize(L + Vn);
    return pow(max(dot(Nn, H), 0.), Ns);
}

float specular_phong(vec3 Vn, vec3 Nn, vec3 L, float Ns)
{
    vec3 R = reflect(-L, Nn);
    return pow(max(dot(R, Vn), 0.), Ns);
}

float toonspecular(vec3 Vn, vec3 Nn, vec3 L, float Ns, float size, float smooth_width)
{
    float v = blinn(Vn, Nn, L, Ns);
    float t = 1. - size;
    return smoothstep(t - 0.5 * smooth_width, t + 0.5 * smooth_width, v);
}

float ward(vec3 Vn, vec3 Nn, vec3 L, float rms)
{
    vec3 H = normalize(Vn + L);
    float NH = max(dot(Nn, H), 0.);
    float NL = max(dot(Nn, L), 0.);
    float alpha = max(rms, 0.001);
    float angle = acos(NH);
    return NL * 0.25 * (1. / (alpha * alpha)) * exp(-2. * angle * angle / (alpha * alpha));
}

float cook_torrance(vec3 Vn, vec3 Nn, vec3 L, float rms)
{
    vec3 H = normalize(Vn + L);
    float NH = max(dot(Nn, H), 0.);
    float VH = max(dot(Vn, H), 0.);
    float NV = max(dot(Nn, Vn), 0.);
    float NL = max(dot(Nn, L), 0.);
    float G = min(1., 2. * NH * min(NV, NL) / VH);
    float a = acos(NH) / rms;
    float D = exp(-(a * a));
    return D * G / (0.001 + NV);
}

vec2 sphere_map(vec3 v)
{
    float m = 2. * sqrt(v.x * v.x + v.y * v.y + (v.z + 1.) * (v.z + 1.));
    return v.xy / m + 0.5;
}

vec4 fog_linear(vec4 color, float dist)
{
    float f = clamp((gl_Fog.end - dist) * gl_Fog.scale, 0., 1.);
    return mix(gl_Fog.color, color, f);
}

vec4 fog_exp(vec4 color, float dist)
{
    float f = clamp(exp(-gl_Fog.density * dist), 0., 1.);
    return mix(gl_Fog.color, color, f);
}

vec4 fog_exp2(vec4 color, float dist)
{
    float f = clamp(exp(-gl_Fog.density * gl_Fog.density * dist * dist), 0., 1.);
    return mix(gl_Fog.color, color, f);
}

vec4 btex2D(sampler2D map, vec2 uv, float radius, float steps)
{
    float spacing = 2. * radius / steps;
    vec2 start = uv - vec2(radius, radius);
    vec4 total = vec4(0.);
    for (float x = 0.; x < steps; x += 1.)
        for (float y = 0.; y < steps; y += 1.)
            total += texture2D(map, start + vec2(x, y) * spacing);
    return total / (steps * steps);
}

float compute_shadow(sampler2D shadowMap, vec4 pos, float depth, vec3 param)
{
    vec2 suv = (pos.xy / pos.w) * 0.5 + 0.5;
    vec2 moments = btex2D(shadowMap, suv, param.x, 4.).xy;
    float lit = depth <= moments.x ? 1. : 0.;
    float variance = clamp(moments.y - moments.x * moments.x, param.y, 1.);
    float d = moments.x - depth;
    float p = variance / (variance + d * d);
    return smoothstep(param.z, 1., max(lit, p));
}

Material vxl_Material;
Light vxl_Light[8];
]]

-- ---- rules ----

local rules = {}

-- One program: its declarations, then main.
function rules.glsl(program)
    local lines = {}
    for _, a in ipairs(program.attributes or {}) do lines[#lines + 1] = "attribute " .. a.type .. " " .. a.name .. ";" end
    for _, u in ipairs(program.uniforms or {}) do lines[#lines + 1] = "uniform " .. u.type .. " " .. u.name .. ";" end
    for _, v in ipairs(program.varyings or {}) do lines[#lines + 1] = "varying " .. v.type .. " " .. v.name .. ";" end
    lines[#lines + 1] = ""
    lines[#lines + 1] = "void main()"
    lines[#lines + 1] = "{"
    for _, line in ipairs(M.statements(program.body or {}, "    ")) do lines[#lines + 1] = line end
    lines[#lines + 1] = "}"
    return table.concat(lines, "\n") .. "\n"
end

local function attributes_text(fields, record)
    local parts = {}
    for _, f in ipairs(fields) do
        if record[f] ~= nil then parts[#parts + 1] = f .. "=\"" .. codetemplate.escape(record[f]) .. "\"" end
    end
    return table.concat(parts, " ")
end

-- The shader description of a compilation's description data.
function rules.vxs(data)
    local lines = {
        "<vexilshader name=\"vxl.gl.material.vxs\">",
        "    <description>material's system code generated VXS file</description>",
    }
    local param_fields = { "name", "type", "default", "state", "transform" }
    for _, p in ipairs(data.parameters) do
        lines[#lines + 1] = "    <param " .. attributes_text(param_fields, p) .. " />"
    end
    local attribute_fields = { "name", "type", "state", "transform" }
    for _, a in ipairs(data.attributes) do
        lines[#lines + 1] = "    <param " .. attributes_text(attribute_fields, a) .. " />"
    end
    for _, t in ipairs(data.textures) do lines[#lines + 1] = "    " .. t end
    lines[#lines + 1] = "    <language name=\"glsl\" version=\"1.0\">"
    local vertex, fragment = data.programs.vertex, data.programs.fragment
    for _, p in ipairs(data.parameters) do
        lines[#lines + 1] = "        <bind " .. attributes_text({ "param", "program" }, { param = p.name, program = p.program }) .. " />"
    end
    for _, a in ipairs(data.attributes) do
        lines[#lines + 1] = "        <bind " .. attributes_text({ "param", "program" }, { param = a.name, program = vertex.name }) .. " />"
    end
    for _, program in ipairs({ { vertex, M.vertex_library }, { fragment, M.fragment_library } }) do
        local p, library = program[1], program[2]
        lines[#lines + 1] = codetemplate.subst("        <program name=\"$name\" type=\"$type\">", p)
        lines[#lines + 1] = "<![CDATA["
        lines[#lines + 1] = library .. "\n" .. rules.glsl(p) .. "]]>"
        lines[#lines + 1] = "        </program>"
    end
    lines[#lines + 1] = "    </language>"
    lines[#lines + 1] = "</vexilshader>"
    return table.concat(lines, "\n") .. "\n"
end

function M.render(rule, data)
    local r = rules[rule]
    if not r then error("Template: no rule " .. tostring(rule), 0) end
    return r(data)
end

return M
