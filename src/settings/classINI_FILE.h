#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <QMap>
#include <cstdint>

// A table of text entries addressed by section and key, bound to one INI file
// that is read whole (Load) and rewritten whole (Save). Names are matched
// without regard to case or to white space around them; the file shows
// sections upper-cased and keys lower-cased, sorted.
//
// The public operations are virtual and the class's own calls go through them:
// Load and the text Get store through the text Put, and every typed form goes
// through the text form of its operation.
class classINI_FILE {
public:
    // Throws NilObjectException when no file is given (empty path).
    explicit classINI_FILE(const QString& file);
    virtual ~classINI_FILE() = default;

    virtual bool Get(const QString& section, const QString& key, bool defaultValue);
    virtual QColor Get(const QString& section, const QString& key, const QColor& defaultValue);
    virtual std::int32_t Get(const QString& section, const QString& key, std::int32_t defaultValue);
    virtual float Get(const QString& section, const QString& key, float defaultValue);
    virtual QString Get(const QString& section, const QString& key, const QString& defaultValue);
    // A string literal as default means the text form, not the Boolean one.
    QString Get(const QString& section, const QString& key, const char* defaultValue)
    {
        return Get(section, key, QString::fromUtf8(defaultValue));
    }

    // Reads the file into a fresh table. A missing file reads as an empty
    // table; a file that exists but cannot be read (no permission, a folder,
    // a read error) gives false, and the store then never saves over it.
    virtual bool Load();

    virtual void Put(const QString& section, const QString& key, bool value);
    virtual void Put(const QString& section, const QString& key, const QColor& value);
    virtual void Put(const QString& section, const QString& key, std::int32_t value);
    virtual void Put(const QString& section, const QString& key, float value);
    virtual void Put(const QString& section, const QString& key, const QString& value);
    void Put(const QString& section, const QString& key, const char* value)
    {
        Put(section, key, QString::fromUtf8(value));
    }

    virtual void Remove(const QString& section, const QString& key);
    // Rewrites the file whole; does nothing after a Load that could not read it.
    virtual void Save();
    virtual void Remove_Section(const QString& section);

private:
    void Clear();
    static QString Real_Key(const QString& section, const QString& key);
    static QString Slash_Add_Trailing(const QString& text);

    QMap<QString, QString> INI_Data;  // entry key "SECTION/key" -> value
    QString FileInfo;                 // absolute path of the bound file; empty when unbound
    bool Unreadable = false;          // the last Load found the file but could not read it
};
