// The decision memo as a Word document: a minimal, valid OOXML package
// (cover page, page break, body) written with libzip into a temporary file of
// its own and moved into place, so a reader never sees half a document.
#include "engine/ops.h"

#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace mirevo {

namespace {
// Escapes the five XML special characters and drops bytes that XML 1.0 forbids. The output is at
// least as long as the input, except where bytes are dropped.
std::string xml_escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Newline and carriage return fall below 0x20 as well and are dropped, so a string
                // never breaks a line inside a run. Line breaks are expected to be split into
                // paragraphs beforehand.
                if (c < 0x20 && c != '\t') break;  // not allowed in XML 1.0
                // U+FFFE and U+FFFF (EF BF BE / EF BF BF) are not allowed either;
                // Word refuses a document that holds them.
                if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
                    i += 2;
                    break;
                }
                out += static_cast<char>(c);
        }
    }
    return out;
}

// Builds one paragraph with a single run. half_points is Word's size in half points, so 56 gives
// 28 pt; 0 leaves the style's size. xml:space="preserve" keeps leading and trailing spaces.
std::string para(const std::string& text, const std::string& style = {}, bool bold = false, int half_points = 0,
                 bool center = false) {
    std::ostringstream o;
    o << "<w:p>";
    if (!style.empty() || center) {
        o << "<w:pPr>";
        if (!style.empty()) o << "<w:pStyle w:val=\"" << style << "\"/>";
        if (center) o << "<w:jc w:val=\"center\"/>";
        o << "</w:pPr>";
    }
    o << "<w:r>";
    if (bold || half_points) {
        o << "<w:rPr>";
        if (bold) o << "<w:b/>";
        if (half_points) o << "<w:sz w:val=\"" << half_points << "\"/>";
        o << "</w:rPr>";
    }
    o << "<w:t xml:space=\"preserve\">" << xml_escape(text) << "</w:t></w:r></w:p>";
    return o.str();
}

// Statuses other than draft and final are shown exactly as stored.
std::string status_label(const std::string& status) {
    if (status == "draft") return "下書き";
    if (status == "final") return "確定済";
    return status;
}

std::string document_xml(const json& d, const std::vector<MemoBlock>& body) {
    std::ostringstream b;
    // Cover page.
    b << para("") << para("") << para("稟議書", "Title", true, 56, true) << para("");
    b << para("案件番号: " + d.value("case_id", ""), {}, false, 24, true);
    b << para("件名: " + d.value("title", ""), {}, true, 28, true) << para("");
    b << para("相手方: " + d.value("counterparty", ""), {}, false, 22, true);
    b << para("依頼部署: " + d.value("department", ""), {}, false, 22, true);
    b << para("依頼者: " + d.value("requester", ""), {}, false, 22, true);
    // For version_no 3 and status final, this line reads 第3版（確定済）. A missing version number shows
    // as 第0版.
    b << para("第" + std::to_string(d.value("version_no", 0)) + "版（" + status_label(d.value("status", "")) + "）", {}, false,
              22, true);
    b << para("作成: " + d.value("author", "") + "  " + d.value("generated_at", ""), {}, false, 22, true);
    if (d.value("is_stale", false)) b << para("※ この稟議書は最新ではありません（要再作成）", {}, true, 22, true);
    // This empty paragraph holding a page break ends the cover page, so the body always starts on
    // a page of its own.
    b << "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    // Body: the memo's own headings as headings; every line of its texts,
    // whatever it begins with, as a paragraph of its own.
    for (const MemoBlock& block : body) {
        switch (block.kind) {
            case MemoBlock::Kind::Heading: b << para(block.text, "Heading1", true); break;
            case MemoBlock::Kind::Rule: break;  // the headings set the sections off on paper
            case MemoBlock::Kind::Text: {
                std::istringstream in(block.text);
                // Each line becomes its own paragraph, and an empty line yields an empty
                // paragraph, so blank lines survive. A trailing newline adds no extra paragraph,
                // because getline stops at the end of the input.
                for (std::string line; std::getline(in, line);) {
                    // The carriage return of CRLF text is removed here, before the line reaches
                    // xml_escape.
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    b << para(line);
                }
                break;
            }
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
           b.str() +
           "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"1701\" w:right=\"1418\" w:bottom=\"1418\" w:left=\"1418\" w:header=\"851\" w:footer=\"992\" "
           "w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "</Relationships>";

const char* kDocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

const char* kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Yu Gothic\" w:hAnsi=\"Yu Gothic\" w:eastAsia=\"Yu Gothic\"/>"
    "<w:sz w:val=\"21\"/><w:lang w:val=\"ja-JP\" w:eastAsia=\"ja-JP\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:rPr><w:b/><w:sz w:val=\"56\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:before=\"240\" w:after=\"60\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr></w:style>"
    "</w:styles>";

// The title and author come from the document JSON and are escaped like the body text, since they
// are placed inside XML elements.
std::string core_xml(const json& d) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dc:title>" + xml_escape("稟議書 " + d.value("case_id", "")) + "</dc:title>"
           "<dc:creator>" + xml_escape(d.value("author", "")) + "</dc:creator>"
           "</cp:coreProperties>";
}

const char* kApp =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>Mirevo</Application></Properties>";

// A temporary name of this export's own beside the target: two PCs exporting
// the same memo at the same moment never write into one file. It is kept
// shorter than the target's name, libzip's own temporary suffix included, so
// a target that fits the Windows path limit never fails for its temporary file.
std::string temporary_name(const std::string& path) {
    // The generator is seeded once per process, mixing random_device with the steady clock. Each
    // call draws a fresh value from it, so two exports in one process also get different names.
    static std::mt19937_64 gen{std::random_device{}() ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    char name[32];
    // Masking to 32 bits always yields exactly eight hex digits, so the name is always 15
    // characters, for example ~rg0a1b2c3d.tmp.
    std::snprintf(name, sizeof name, "~rg%08llx.tmp", static_cast<unsigned long long>(gen() & 0xFFFFFFFFull));
    // The temporary file sits in the target's directory, so the final rename stays within one
    // directory and never has to move the data across volumes.
    return to_utf8(from_utf8(path).parent_path() / name);
}
}  // namespace

void write_docx(const std::string& path, const json& document, const std::vector<MemoBlock>& body) {
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRootRels},
        {"word/document.xml", document_xml(document, body)},
        {"word/_rels/document.xml.rels", kDocumentRels},
        {"word/styles.xml", kStyles},
        {"docProps/core.xml", core_xml(document)},
        {"docProps/app.xml", kApp},
    };
    // libzip takes the path as UTF-8 on every platform.
    const std::string tmp = temporary_name(path);
    // ZIP_EXCL makes the open fail when a file of that name already exists, so a colliding
    // temporary name is reported as an error instead of being overwritten.
    int err = 0;
    zip_t* za = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!za) throw EngineFailure("Word ファイルを作成できません: " + path);
    for (const auto& [name, data] : parts) {
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);  // `parts` outlives zip_close
        // ZIP_FL_ENC_UTF_8 marks the part names as UTF-8, and ZIP_FL_OVERWRITE replaces an entry
        // of the same name instead of failing.
        if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // When zip_file_add fails, the source still belongs to the caller and has to be freed
            // here. zip_discard then drops the archive without writing it.
            if (src) zip_source_free(src);
            std::string msg = zip_strerror(za);
            zip_discard(za);
            std::error_code ec;
            fs::remove(from_utf8(tmp), ec);
            throw EngineFailure("Word ファイルを書けません: " + msg);
        }
    }
    // zip_close is where libzip actually writes the parts. When it fails, the archive stays open,
    // so it has to be discarded before the temporary file is removed.
    if (zip_close(za) != 0) {
        std::string msg = zip_strerror(za);
        zip_discard(za);
        std::error_code ec;
        fs::remove(from_utf8(tmp), ec);
        throw EngineFailure("Word ファイルを書けません: " + msg);
    }
    std::error_code ec;
    // The document appears under the target name only after it has been written completely. When
    // the rename fails, the temporary file is removed and whatever was at the target remains as it
    // was.
    fs::rename(from_utf8(tmp), from_utf8(path), ec);
    if (ec) {
        fs::remove(from_utf8(tmp), ec);
        throw EngineFailure("Word ファイルを保存できません: " + path);
    }
}

}  // namespace mirevo
