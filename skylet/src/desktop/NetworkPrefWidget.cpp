/*
 * Edits the HTTP and KEST proxy settings. The provider box decides whether the HTTP fields mirror
 * the system's proxy, read-only, or the stored manual one; the KEST fields do not depend on it.
 * loadSettings fills everything from Settings and runs the provider step, and save writes the
 * fields and then loads again. validate only reports bad ports, so a caller that wants to warn the
 * user has to call it before save.
 */
#include "NetworkPrefWidget.h"

#include "services/Settings.h"

#include <ux/Logger.h>
#include <ux/SystemProxySettings.h>

#include <QRegularExpressionValidator>

namespace Skylet {

namespace {

// These are the positions of the two entries in the provider box, used both to select one and to
// read the choice back.
const int SYSTEM_INDEX = 0;
const int MANUAL_INDEX = 1;

// What save stores for the field: an empty, unreadable or too large port gives 0.
quint16 portFrom(const QLineEdit* field, bool* acceptable = nullptr)
{
    bool ok = false;
    // toUInt fails on an empty text, which leaves ok false.
    const uint port = field->text().toUInt(&ok, 10);
    // The validator admits five digits, so 70000 can be typed. It is refused here, as the cast to
    // 16 bits would otherwise turn it into 4464.
    ok = ok && port <= 0xffff;
    if (acceptable)
        *acceptable = ok;
    return ok ? quint16(port) : 0;
}

} // namespace

NetworkPrefWidget::NetworkPrefWidget(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    // PCRE's \d takes ASCII digits only, the only ones toUInt reads.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]\\d{0,4}")), this);
    _httpPortEdt->setValidator(validator);
    _kestPortEdt->setValidator(validator);
    connect(_useHttpBtn, &QCheckBox::toggled, this, &NetworkPrefWidget::onUseHttpClicked);
    connect(_useKestBtn, &QCheckBox::toggled, this, &NetworkPrefWidget::onUseKestClicked);
    // The two lists leave out their own use box, which has to stay clickable for the user to turn
    // the fields on again.
    _httpWidgets = {_httpEdt,     _httpPortEdt, _httpAddrLbl,     _httpPortLbl,
                    _httpUserLbl, _httpUserEdt, _httpPasswordLbl, _httpPasswordEdt};
    _kestWidgets = {_kestEdt,     _kestPortEdt, _kestUserEdt,     _kestPasswordEdt, _kestUserLbl,
                    _kestPortLbl, _kestAddrLbl, _kestPasswordLbl, _kestSecureBtn};
    // Makes the provider connection and does the first load. It comes after the lists are filled
    // because loading enables and disables the widgets in them.
    retranslate();
}

// Appends one message per bad port to errors, which must not be null, and keeps what the string
// already holds. No field is changed: the 0 the messages speak of is what portFrom gives when save
// runs.
bool NetworkPrefWidget::validate(QString* errors)
{
    bool valid = true;
    const auto check = [&](const QLineEdit* field, const QString& empty, const QString& invalid) {
        bool acceptable = false;
        // Only the flag is wanted here, because a returned 0 could be a typed 0, which is valid,
        // as well as a refused text.
        portFrom(field, &acceptable);
        if (acceptable)
            return;
        errors->append(field->text().isEmpty() ? empty : invalid);
        valid = false;
    };
    if (_providerCmb->currentIndex() == MANUAL_INDEX)
        check(_httpPortEdt,
              tr("HTTP Port is empty. Valid range is 0 to 65535. Value will be set to 0.\n"),
              tr("HTTP Port is invalid. Valid range is 0 to 65535. Value will be set to 0.\n"));
    // Checked with the KEST proxy switched off too, since saveKestProxy stores the port in both
    // cases.
    check(_kestPortEdt,
          tr("KEST Port is empty. Valid range is 0 to 65535. Value will be set to 0.\n"),
          tr("KEST Port is invalid. Valid range is 0 to 65535. Value will be set to 0.\n"));
    return valid;
}

// The provider step may run twice: once through the connection when the index changes, and once
// directly, so that it also runs when the index stays.
void NetworkPrefWidget::loadSettings()
{
    _providerCmb->setEnabled(true);
    // Every stored provider other than manual is shown as the system entry.
    const int index =
        Settings::proxyProvider() == Settings::PROXY_PROVIDER_MANUAL ? MANUAL_INDEX : SYSTEM_INDEX;
    _providerCmb->setCurrentIndex(index);
    onProviderIndexChanged(index);
    _httpUserEdt->setText(Settings::proxyHttpProxyUser());
    _httpPasswordEdt->setText(Settings::proxyHttpProxyPassword());
    _useKestBtn->setChecked(Settings::proxyKestUse());
    // Called directly because setChecked emits toggled only on a change; a box that keeps its
    // state would leave the fields as they were.
    setKestFieldsEnabled(_useKestBtn->isChecked());
    _kestUserEdt->setText(Settings::proxyKestUser());
    _kestPasswordEdt->setText(Settings::proxyKestPassword());
    _kestEdt->setText(Settings::proxyKestHost());
    _kestPortEdt->setText(QString::number(Settings::proxyKestPort()));
    switch (Settings::proxyKestType()) {
    case Settings::Dnat: _kestSecureBtn->setChecked(false); break;
    case Settings::Dnats: _kestSecureBtn->setChecked(true); break;
    }
}

void NetworkPrefWidget::save()
{
    const bool manual = _providerCmb->currentIndex() == MANUAL_INDEX;
    Settings::setProxyProvider(manual ? Settings::PROXY_PROVIDER_MANUAL
                                      : Settings::PROXY_PROVIDER_SYSTEM);
    // The system's proxy is only shown: none of it is stored.
    if (manual)
        saveManualHttpProxy();
    saveKestProxy();
    Settings::setProxyKestType(_kestSecureBtn->isChecked() ? Settings::Dnats : Settings::Dnat);
    // Shows what was really stored: a refused port comes back as 0, and an address emptied while
    // its proxy is in use comes back as the host that was kept.
    loadSettings();
}

void NetworkPrefWidget::reset()
{
    loadSettings();
}

// Refilling the provider box must not run the provider step: the old connection goes first, and the
// reload afterwards runs the step once the new one stands.
void NetworkPrefWidget::retranslate()
{
    disconnect(_providerCmb, nullptr, this, nullptr);
    retranslateUi(this);
    // The direct connection runs the provider step inside setCurrentIndex, before loadSettings
    // goes on to fill the user name and password. Run later, the step would overwrite those
    // fields.
    connect(_providerCmb, &QComboBox::currentIndexChanged, this,
            &NetworkPrefWidget::onProviderIndexChanged, Qt::DirectConnection);
    loadSettings();
}

void NetworkPrefWidget::onProviderIndexChanged(int index)
{
    // A combo box reports -1 when it has no current entry, and then there is no provider to show.
    if (index < 0)
        return;
    Ux::Core::Logger* logger = Ux::Core::Logger::instance();
    logger->trace(QStringLiteral("NetworkPrefWidget::onProviderIndexChanged()"));
    logger->trace(QStringLiteral("  index: %1").arg(index));
    logger->trace(QStringLiteral("  currentText: %1").arg(_providerCmb->currentText()));
    if (index == SYSTEM_INDEX)
        showSystemProxy();
    else if (index == MANUAL_INDEX)
        showManualProxy();
}

void NetworkPrefWidget::onUseHttpClicked(bool checked)
{
    setHttpFieldsEnabled(checked);
}

void NetworkPrefWidget::onUseKestClicked(bool checked)
{
    setKestFieldsEnabled(checked);
}

void NetworkPrefWidget::setHttpFieldsEnabled(bool enabled)
{
    for (QWidget* widget : std::as_const(_httpWidgets))
        widget->setEnabled(enabled);
}

void NetworkPrefWidget::setKestFieldsEnabled(bool enabled)
{
    for (QWidget* widget : std::as_const(_kestWidgets))
        widget->setEnabled(enabled);
}

void NetworkPrefWidget::showSystemProxy()
{
    // The system is asked each time the provider step runs, so opening or resetting the page picks
    // up a change made outside the agent.
    const QNetworkProxy proxy = Ux::Net::SystemProxySettings().proxy(QNetworkProxy::HttpProxy);
    // A proxy of another type counts as none found, and the HTTP fields are emptied.
    if (proxy.type() == QNetworkProxy::HttpProxy) {
        Ux::Core::Logger::instance()->info(
            QStringLiteral("System proxy found: %1:%2").arg(proxy.hostName()).arg(proxy.port()));
        _useHttpBtn->setChecked(true);
        _httpEdt->setText(proxy.hostName());
        _httpPortEdt->setText(QString::number(proxy.port()));
    } else {
        Ux::Core::Logger::instance()->info(QStringLiteral("System proxy not found."));
        _useHttpBtn->setChecked(false);
        _httpEdt->clear();
        _httpPortEdt->clear();
    }
    _httpUserEdt->clear();
    _httpPasswordEdt->clear();
    // The use box shows whether the system has a proxy but cannot be changed; showManualProxy
    // enables it again.
    _useHttpBtn->setEnabled(false);
    // Has to follow setChecked above: checking the box runs onUseHttpClicked, which enables the
    // fields.
    setHttpFieldsEnabled(false);
}

void NetworkPrefWidget::showManualProxy()
{
    const bool use = Settings::proxyHttpUse();
    _useHttpBtn->setEnabled(true);
    _useHttpBtn->setChecked(use);
    setHttpFieldsEnabled(use);
    // The stored values are shown even when the proxy is off, so turning it on brings back the
    // earlier entries.
    _httpEdt->setText(Settings::proxyHttpHost());
    _httpPortEdt->setText(QString::number(Settings::proxyHttpPort()));
    _httpUserEdt->setText(Settings::proxyHttpProxyUser());
    _httpPasswordEdt->setText(Settings::proxyHttpProxyPassword());
    if (!use)
        setHttpFieldsEnabled(false);
}

// The transfer start reads both pairs of user name and password, so both are written.
void NetworkPrefWidget::saveManualHttpProxy()
{
    // Shared by both branches: credentials are stored whether the proxy is in use or not, and
    // emptied fields are stored empty.
    const auto saveCredentials = [this] {
        Settings::setProxyHttpUser(_httpUserEdt->text());
        Settings::setProxyHttpProxyUser(_httpUserEdt->text());
        Settings::setProxyHttpPassword(_httpPasswordEdt->text());
        Settings::setProxyHttpProxyPassword(_httpPasswordEdt->text());
    };
    if (_useHttpBtn->isChecked()) {
        Settings::setProxyHttpUse(true);
        // In use, an emptied address keeps the stored host; out of use it is stored empty.
        if (!_httpEdt->text().isEmpty())
            Settings::setProxyHttpHost(_httpEdt->text());
        // Unlike the address, an emptied port does not keep the stored value but becomes 0.
        Settings::setProxyHttpPort(portFrom(_httpPortEdt));
        saveCredentials();
    } else {
        saveCredentials();
        Settings::setProxyHttpUse(false);
        Settings::setProxyHttpHost(_httpEdt->text());
        Settings::setProxyHttpPort(portFrom(_httpPortEdt));
    }
}

void NetworkPrefWidget::saveKestProxy()
{
    // Follows the rule of the manual HTTP proxy: in use, an emptied address leaves the stored host
    // alone; out of use, it is stored empty. Port, user name and password are written either way.
    if (_useKestBtn->isChecked()) {
        Settings::setProxyKestUse(true);
        if (!_kestEdt->text().isEmpty())
            Settings::setProxyKestHost(_kestEdt->text());
        Settings::setProxyKestPort(portFrom(_kestPortEdt));
        Settings::setProxyKestUser(_kestUserEdt->text());
        Settings::setProxyKestPassword(_kestPasswordEdt->text());
    } else {
        Settings::setProxyKestUse(false);
        Settings::setProxyKestUser(_kestUserEdt->text());
        Settings::setProxyKestPassword(_kestPasswordEdt->text());
        Settings::setProxyKestHost(_kestEdt->text());
        Settings::setProxyKestPort(portFrom(_kestPortEdt));
    }
}

} // namespace Skylet
