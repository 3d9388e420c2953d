/*
 * Collects the warnings Qt's model tester logs about a model, by replacing the global message
 * handler for as long as the object lives.
 */
#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QStringList>
#include <QtTest/QAbstractItemModelTester>

#include <memory>

// Runs QAbstractItemModelTester over a model and keeps what it reports, so a test can expect it to report nothing.
class CheckedModel {
public:
    explicit CheckedModel(QAbstractItemModel *model)
    {
        // The handler is a plain function without context, hence the static pointer, which allows
        // one instance at a time. It is set before the tester exists, since the tester already
        // checks the model while being constructed.
        s_reports = &m_reports;
        m_previousHandler = qInstallMessageHandler(&CheckedModel::handle);
        m_tester =
            std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~CheckedModel()
    {
        // The tester goes first, while its messages can still be caught.
        m_tester.reset();
        qInstallMessageHandler(m_previousHandler);
        s_reports = nullptr;
    }
    const QStringList &reports() const { return m_reports; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_reports && type != QtDebugMsg && qstrcmp(context.category, "qt.modeltest") == 0)
            s_reports->append(message);
    }

    static inline QStringList *s_reports = nullptr;
    QStringList m_reports;
    QtMessageHandler m_previousHandler = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};
